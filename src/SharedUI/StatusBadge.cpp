/*
 * Draws a capsule-shaped badge: a tinted fill, a status symbol and one line of text, all coloured
 * by the status. For pulsing statuses, the first showEvent records the clock's time as the pulse
 * start. From then on, while the widget is visible, a timer from the injected clock repaints the
 * symbol's area at a fixed rate, and paintEvent scales the symbol by pulseScaleAt of the time
 * since that start. hideEvent and a clock swap both go through updateTimer, which stops the timer
 * or creates and starts it.
 */
#include "SharedUI/StatusBadge.h"

#include "SharedUI/SharedStyle.h"
#include "SharedUI/Symbols.h"

#include <QEasingCurve>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <chrono>
#include <cmath>

namespace SharedUI {

namespace {

QFont textFont() {
    return systemFont(StatusBadge::fontSize, QFont::Medium);
}

// The usual ease-in-out: slow at both ends.
double easeInOut(double progress) {
    // Built once on first use. The curve ends at (1, 1), and its control points are symmetric, so
    // progress 0.5 maps to 0.5.
    static const QEasingCurve curve = [] {
        QEasingCurve bezier(QEasingCurve::BezierSpline);
        bezier.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
        return bezier;
    }();
    return curve.valueForProgress(progress);
}

} // namespace

QColor StatusBadge::color(Status status) {
    switch (status) {
    case Status::Active:
        return namedColour(NamedColour::Green);
    case Status::Inactive:
        return namedColour(NamedColour::Gray);
    case Status::Warning:
        return namedColour(NamedColour::Yellow);
    case Status::Error:
        return namedColour(NamedColour::Red);
    case Status::Processing:
        return namedColour(NamedColour::Blue);
    }
    return {};
}

QString StatusBadge::icon(Status status) {
    switch (status) {
    case Status::Active:
        return QStringLiteral("checkmark.circle.fill");
    case Status::Inactive:
        return QStringLiteral("circle");
    case Status::Warning:
        return QStringLiteral("exclamationmark.triangle.fill");
    case Status::Error:
        return QStringLiteral("xmark.circle.fill");
    case Status::Processing:
        return QStringLiteral("arrow.triangle.2.circlepath");
    }
    return {};
}

double StatusBadge::pulseScaleAt(double elapsed) {
    // Zero, negative, NaN and infinite times all give the resting scale of 1.
    if (!(elapsed > 0.0) || !std::isfinite(elapsed)) {
        return 1.0;
    }
    // Even passes run up and odd passes run back down; e.g. elapsed 1.5 is pass 1 with 0.5 within
    // it, falling, so progress is easeInOut(0.5) = 0.5 and the scale is 1.05.
    const double passes = elapsed / pulseSeconds;
    const double within = passes - std::floor(passes);
    const bool growing = static_cast<long long>(std::floor(passes)) % 2 == 0;
    const double progress = easeInOut(growing ? within : 1.0 - within);
    return 1.0 + (pulseScale - 1.0) * progress;
}

StatusBadge::StatusBadge(Status status, const QString& text, QWidget* parent)
    : QWidget(parent), status_(status), text_(text), clock_(AnimationClock::system()) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void StatusBadge::setAnimationClock(std::shared_ptr<AnimationClock> clock) {
    // A null clock falls back to the system clock. The old timer came from the old clock, so it is
    // dropped. A running pulse restarts from the new clock's reading, because iconScale subtracts
    // pulseStart_ from that same clock.
    clock_ = clock ? std::move(clock) : AnimationClock::system();
    frameTimer_.reset();
    if (isPulsing_) {
        pulseStart_ = clock_->seconds();
    }
    updateTimer();
}

double StatusBadge::iconScale() const {
    return isPulsing_ ? pulseScaleAt(clock_->seconds() - pulseStart_) : 1.0;
}

QSize StatusBadge::sizeHint() const {
    const QFontMetricsF metrics(textFont());
    const double width = 2 * horizontalPadding + iconSize + spacing + metrics.horizontalAdvance(text_);
    const double height = 2 * verticalPadding + std::max(iconSize, metrics.height());
    return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height))};
}

QRectF StatusBadge::iconRect() const {
    return {horizontalPadding, (height() - iconSize) / 2.0, iconSize, iconSize};
}

QRectF StatusBadge::textRect() const {
    const double left = horizontalPadding + iconSize + spacing;
    return {left, verticalPadding, std::max(0.0, width() - left - horizontalPadding),
            height() - 2 * verticalPadding};
}

void StatusBadge::updateTimer() {
    // When hidden or not pulsing, the timer is stopped but kept, so a later show can start it
    // again.
    if (!isPulsing_ || !isVisible()) {
        if (frameTimer_) {
            frameTimer_->stop();
        }
        return;
    }
    if (!frameTimer_) {
        frameTimer_ = clock_->makeTimer();
    }
    if (!frameTimer_->isActive()) {
        // 1000 / 30 is 33 ms by integer division. Only the symbol's square plus 2 px is repainted;
        // at scale 1.1 the 10 px symbol grows by 0.5 px per side, which stays inside that margin.
        frameTimer_->start(std::chrono::milliseconds(1000 / framesPerSecond),
                           [this] { update(iconRect().toAlignedRect().adjusted(-2, -2, 2, 2)); });
    }
}

void StatusBadge::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Pulsing starts only on the first show. Later shows keep the original start, so the phase
    // carries on rather than resetting.
    if (!isPulsing_ && pulses(status_)) {
        isPulsing_ = true;
        pulseStart_ = clock_->seconds();
    }
    updateTimer();
}

void StatusBadge::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    updateTimer();
}

void StatusBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QColor tint = color(status_);
    const QRectF capsule = QRectF(rect());
    const double radius = capsule.height() / 2.0;
    QPainterPath shape;
    shape.addRoundedRect(capsule, radius, radius);
    painter.fillPath(shape, withOpacity(tint, fillOpacity));

    const QRectF symbol = iconRect();
    const double factor = iconScale();
    painter.save();
    painter.translate(symbol.center());
    painter.scale(factor, factor);
    painter.translate(-symbol.center());
    Symbols::draw(painter, symbol, icon(status_), iconSize, tint);
    painter.restore();

    painter.setFont(textFont());
    painter.setPen(tint);
    painter.drawText(textRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text_);
}

} // namespace SharedUI
