#pragma once

#include "Vorlix/kit/KeptPicture.h"

#include <QAbstractButton>
#include <QColor>
#include <QString>

#include <functional>

namespace vorlix {

// A 60 × 50 tile: a symbol (title3) over a caption (8 px bold) in one tint, on a rounded
// rectangle (radius 8) filled with the tint at 10 % and outlined at 40 %. Runs `action`
// once per click. Takes no keyboard focus: the desk is played from the keyboard.
class NeonButton : public QAbstractButton {
    Q_OBJECT

  public:
    static constexpr int tileWidth = 60;
    static constexpr int tileHeight = 50;

    NeonButton(const QString& icon, const QString& title, const QColor& color,
               std::function<void()> action = {}, QWidget* parent = nullptr);

    const QString& icon() const { return icon_; }
    QString title() const { return text(); }
    const QColor& color() const { return color_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void paintTile(QPainter& painter) const;

    QString icon_;
    QColor color_;
    // The tile as drawn at rest.
    KeptPicture tile_;
};

} // namespace vorlix
