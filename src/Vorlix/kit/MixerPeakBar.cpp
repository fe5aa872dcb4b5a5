/*
 * Draws a vertical level meter and animates it toward each new level. setLevel() records the level
 * and, when the bar would look different, runs a QVariantAnimation from the shown level to the new
 * one; its valueChanged updates shown_ and repaints. fillHeight() and redOpacity() map a level to
 * the fill and its red top, treating NaN as silence. paintEvent() draws slot and fill directly at
 * the shown level but copies the rim from a kept image, while drawBar() draws all three straight.
 */
#include "Vorlix/kit/MixerPeakBar.h"

#include "Vorlix/kit/Color.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace vorlix {

namespace {

double meterLevel(double level) {
    return std::isnan(level) ? 0.0 : level;
}

} // namespace

MixerPeakBar::MixerPeakBar(double level, const QColor& tint, QWidget* parent)
    : QWidget(parent), level_(level), shown_(meterLevel(level)), tint_(tint) {
    setFixedSize(barWidth, barHeight);
    setAttribute(Qt::WA_TranslucentBackground);
    follow_.setDuration(followMilliseconds);
    follow_.setEasingCurve(QEasingCurve::OutQuad);
    connect(&follow_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        shown_ = value.toDouble();
        update();
    });
}

void MixerPeakBar::setLevel(double level) {
    // NaN never equals itself, so a NaN to NaN call needs its own test to count as unchanged.
    if (level == level_ || (std::isnan(level) && std::isnan(level_))) {
        return;
    }
    level_ = level;
    const double target = meterLevel(level);
    // Nothing to animate when both ends draw the same bar.
    if (fillHeight(target) == fillHeight(shown_) && redOpacity(target) == redOpacity(shown_)) {
        follow_.stop();
        shown_ = target;
        return;
    }
    follow_.stop();
    // Starting from the value drawn now lets a level that arrives mid-animation continue without a
    // jump.
    follow_.setStartValue(shown_);
    follow_.setEndValue(target);
    follow_.start();
}

void MixerPeakBar::setTint(const QColor& tint) {
    if (tint != tint_) {
        tint_ = tint;
        update();
    }
}

double MixerPeakBar::fillHeight(double level) {
    const double fraction = std::clamp(meterLevel(level) * 1.05, 0.0, 1.0);
    // Level 0.5 gives 72 × 0.525 = 37.8 pixels; level 0 still gives the 3-pixel stub.
    return std::max(3.0, barHeight * fraction);
}

double MixerPeakBar::redOpacity(double level) {
    // Level 0.5 gives 0.6; from about 0.83 (1 / 1.2) the red is fully opaque.
    return std::clamp(meterLevel(level) * 1.2, 0.0, 1.0);
}

namespace {

void drawSlot(QPainter& painter) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(Color::named(NamedColor::black, 0.5));
    painter.drawRoundedRect(QRectF(0, 0, MixerPeakBar::barWidth, MixerPeakBar::barHeight),
                            MixerPeakBar::cornerRadius, MixerPeakBar::cornerRadius);
}

void drawFill(QPainter& painter, double level, const QColor& tint) {
    const double height = MixerPeakBar::fillHeight(level);
    const QRectF fill(0, MixerPeakBar::barHeight - height, MixerPeakBar::barWidth, height);
    // The gradient spans the fill only, bottom to top, so even a short fill shows all three stops.
    QLinearGradient gradient(fill.bottomLeft(), fill.topLeft());
    gradient.setColorAt(0.0, Color::withOpacity(tint, 0.45));
    gradient.setColorAt(0.5, tint);
    gradient.setColorAt(1.0, Color::named(NamedColor::red, MixerPeakBar::redOpacity(level)));
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawRoundedRect(fill, MixerPeakBar::cornerRadius, MixerPeakBar::cornerRadius);
}

void drawRim(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Color::named(NamedColor::white, 0.15), 1.0));
    painter.drawRoundedRect(QRectF(0.5, 0.5, MixerPeakBar::barWidth - 1.0, MixerPeakBar::barHeight - 1.0),
                            MixerPeakBar::cornerRadius, MixerPeakBar::cornerRadius);
}

} // namespace

void MixerPeakBar::drawBar(QPainter& painter, double level, const QColor& tint) {
    painter.setRenderHint(QPainter::Antialiasing);
    drawSlot(painter);
    drawFill(painter, level, tint);
    drawRim(painter);
}

void MixerPeakBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    drawSlot(painter);
    drawFill(painter, shown_, tint_);
    // The rim is never marked changed, so make() redraws it only when the size or device pixel
    // ratio differs, as on moving to another screen.
    rim_.make(QSize(barWidth, barHeight), devicePixelRatioF(), drawRim);
    painter.drawImage(QPointF(0, 0), rim_.picture());
}

} // namespace vorlix
