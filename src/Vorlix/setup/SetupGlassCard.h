#pragma once

#include <QColor>
#include <QWidget>

namespace vorlix {

// The setup screen's card: a dark rounded panel (radius 14, fill "111018", a 1-pixel
// "222030" outline) with a 2-pixel strip of the stage's accent along its top edge, whose ends
// follow the rounded corners, and the content padded 20 on every side at the top. It takes
// the width it is offered; it draws no shadow and animates nothing.
class SetupGlassCard : public QWidget {
    Q_OBJECT

  public:
    static constexpr int padding = 20;
    static constexpr qreal cornerRadius = 14.0;
    static constexpr qreal accentHeight = 2.0;

    // Takes ownership of `content`. The accent is "e879f9" unless given.
    explicit SetupGlassCard(QWidget* content, const QColor& accent = defaultAccent(),
                            QWidget* parent = nullptr);

    static QColor defaultAccent();
    QColor accent() const { return accent_; }
    QWidget* content() const { return content_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QWidget* content_;
    QColor accent_;
};

} // namespace vorlix
