#pragma once

#include "SharedUI/Binding.h"

#include <QRectF>
#include <QString>
#include <QWidget>

#include <optional>

namespace SharedUI {

class ToggleSwitch;

// A tray popover row: an icon tile, a title with an optional subtitle, and an on/off
// switch bound to the host's value.
class SettingsRow final : public QWidget {
    Q_OBJECT

  public:
    static constexpr double spacing = 12;
    static constexpr double iconSize = 14;
    static constexpr double titleSize = 13;
    static constexpr double subtitleSize = 11;
    static constexpr double lineSpacing = 2;
    static constexpr double verticalPadding = 4;

    // Title and subtitle are shown verbatim; an absent subtitle leaves the title alone.
    SettingsRow(const QString& icon, const QString& title, const std::optional<QString>& subtitle,
                Binding<bool> isOn, QWidget* parent = nullptr);

    const QString& icon() const { return icon_; }
    const QString& title() const { return title_; }
    const std::optional<QString>& subtitle() const { return subtitle_; }

    // The bound value, read and written through the binding.
    bool isOn() const { return isOn_.get(); }
    void setIsOn(bool on);
    const Binding<bool>& isOnBinding() const { return isOn_; }

    ToggleSwitch* toggle() const { return toggle_; }
    QRectF tileRect() const;
    QRectF titleRect() const;
    QRectF subtitleRect() const; // empty without a subtitle

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  public slots:
    // Shows the bound value again; bindings that announce changes call it themselves.
    void refresh();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    double textColumnHeight() const;
    double contentHeight() const;
    double textLeft() const;
    double textRight() const;

    QString icon_;
    QString title_;
    std::optional<QString> subtitle_;
    Binding<bool> isOn_;
    ToggleSwitch* toggle_ = nullptr;
};

} // namespace SharedUI
