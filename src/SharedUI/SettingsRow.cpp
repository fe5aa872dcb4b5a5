/*
 * Lays out a row with the icon tile at the left edge, a text column after it and a switch pinned
 * to the right edge, each centred vertically. The switch only mirrors the binding: a click writes
 * the negated bound value through the binding, then refresh copies the bound value back into the
 * switch with its signals blocked, so the switch always ends up showing what the binding holds.
 * The geometry helpers work from the current width and height, while the size hints work from the
 * measured text.
 */
#include "SharedUI/SettingsRow.h"

#include "SharedUI/SharedStyle.h"
#include "SharedUI/Symbols.h"
#include "SharedUI/ToggleSwitch.h"

#include <QPainter>
#include <QSignalBlocker>

#include <algorithm>
#include <cmath>

namespace SharedUI {

namespace {

QFont settingsTitleFont() {
    return systemFont(SettingsRow::titleSize);
}
QFont settingsSubtitleFont() {
    return systemFont(SettingsRow::subtitleSize);
}

} // namespace

SettingsRow::SettingsRow(const QString& icon, const QString& title, const std::optional<QString>& subtitle,
                         Binding<bool> isOn, QWidget* parent)
    : QWidget(parent), icon_(icon), title_(title), subtitle_(subtitle), isOn_(std::move(isOn)),
      toggle_(new ToggleSwitch(this)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAccessibleName(title_);
    toggle_->setAccessibleName(title_);
    // The new value is the negation of the bound value, not of the switch's state, so a binding
    // that refuses the write is restored by the refresh that follows.
    connect(toggle_, &QAbstractButton::clicked, this, [this] { setIsOn(!this->isOn()); });
    isOn_.subscribe(this, [this] { refresh(); });
    refresh();
}

void SettingsRow::setIsOn(bool on) {
    isOn_.set(on);
    // Refreshing here also syncs bindings that do not announce their changes; for those that do,
    // refresh simply runs a second time.
    refresh();
}

void SettingsRow::refresh() {
    // With signals blocked, setting the state programmatically is not taken as a user change.
    const QSignalBlocker blocker(toggle_);
    toggle_->setChecked(isOn_.get());
}

double SettingsRow::textColumnHeight() const {
    double height = lineHeight(settingsTitleFont());
    if (subtitle_) {
        // Example: with a subtitle the column is the title line + 2 + the subtitle line.
        height += lineSpacing + lineHeight(settingsSubtitleFont());
    }
    return height;
}

double SettingsRow::contentHeight() const {
    // The row is as tall as the tallest of the tile, the text column and the switch track.
    return std::max({Symbols::tileSize, textColumnHeight(), static_cast<double>(ToggleSwitch::trackHeight)});
}

double SettingsRow::textLeft() const {
    return Symbols::tileSize + spacing;
}

double SettingsRow::textRight() const {
    // The text ends spacing before the switch; on a narrow row this can fall left of textLeft,
    // which titleRect clamps to zero width.
    return width() - ToggleSwitch::trackWidth - spacing;
}

QSize SettingsRow::sizeHint() const {
    double text = textWidth(title_, settingsTitleFont());
    if (subtitle_) {
        text = std::max(text, textWidth(*subtitle_, settingsSubtitleFont()));
    }
    // The width is tile + spacing + widest text + spacing + track, rounded up so the text is never
    // clipped.
    return {static_cast<int>(std::ceil(textLeft() + text + spacing + ToggleSwitch::trackWidth)),
            static_cast<int>(std::ceil(contentHeight() + 2 * verticalPadding))};
}

QSize SettingsRow::minimumSizeHint() const {
    // The minimum leaves out the text entirely, keeping the preferred height.
    return {static_cast<int>(textLeft() + spacing + ToggleSwitch::trackWidth), sizeHint().height()};
}

QRectF SettingsRow::tileRect() const {
    return {0, (height() - Symbols::tileSize) / 2.0, Symbols::tileSize, Symbols::tileSize};
}

QRectF SettingsRow::titleRect() const {
    // The title and subtitle are centred vertically as one block, with the title at its top.
    const double top = (height() - textColumnHeight()) / 2.0;
    return {textLeft(), top, std::max(0.0, textRight() - textLeft()), lineHeight(settingsTitleFont())};
}

QRectF SettingsRow::subtitleRect() const {
    if (!subtitle_) {
        return {};
    }
    const QRectF title = titleRect();
    return {title.left(), title.bottom() + lineSpacing, title.width(), lineHeight(settingsSubtitleFont())};
}

void SettingsRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The switch sits flush right and vertically centred; the integer division can place it half a
    // pixel high.
    toggle_->setGeometry(width() - ToggleSwitch::trackWidth, (height() - ToggleSwitch::trackHeight) / 2,
                         ToggleSwitch::trackWidth, ToggleSwitch::trackHeight);
}

void SettingsRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    Symbols::drawTile(painter, tileRect(), icon_, iconSize, accentColour(this));
    drawTextLine(painter, titleRect(), title_, settingsTitleFont(), primaryColour(this));
    if (subtitle_) {
        drawTextLine(painter, subtitleRect(), *subtitle_, settingsSubtitleFont(), secondaryColour(this));
    }
}

} // namespace SharedUI
