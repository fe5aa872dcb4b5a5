#include "Vorlix/deck/TrackSeekBar.h"

#include "Vorlix/kit/Color.h"
#include "Vorlix/kit/GlowSprites.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace vorlix {

TrackSeekBar::TrackSeekBar(QWidget* parent) : QWidget(parent) {
    setFixedHeight(barHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
}

void TrackSeekBar::setProgress(double progress) {
    if (progress != progress_ && !(std::isnan(progress) && std::isnan(progress_))) {
        progress_ = progress;
        update();
    }
}

void TrackSeekBar::setOpacity(qreal opacity) {
    if (opacity != opacity_) {
        opacity_ = opacity;
        update();
    }
}

double TrackSeekBar::fractionAt(qreal x, qreal width) {
    if (!(width > 0.0) || std::isnan(x)) {
        return 0.0;
    }
    return std::clamp(static_cast<double>(x / width), 0.0, 1.0);
}

qreal TrackSeekBar::fillWidth() const {
    const double shown = std::isnan(progress_) ? 0.0 : std::clamp(progress_, 0.0, 1.0);
    return width() * shown;
}

QPointF TrackSeekBar::knobCentre() const {
    return {fillWidth(), height() / 2.0};
}

void TrackSeekBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setOpacity(opacity_);
    const qreal middle = height() / 2.0;
    const QRectF groove(0, middle - grooveHeight / 2.0, width(), grooveHeight);
    painter.setBrush(Color::named(NamedColor::gray, 0.2));
    painter.drawRoundedRect(groove, 2, 2);

    const qreal fill = fillWidth();
    if (fill > 0.0) {
        QLinearGradient gradient(0, 0, fill, 0);
        gradient.setColorAt(0, Color::named(NamedColor::cyan));
        gradient.setColorAt(1, Color::named(NamedColor::pink));
        painter.setBrush(gradient);
        painter.drawRoundedRect(QRectF(0, groove.top(), fill, grooveHeight), 2, 2);
    }

    const qreal diameter = hovering_ ? hoverKnobDiameter : knobDiameter;
    const QRectF knob(fill - diameter / 2.0, middle - diameter / 2.0, diameter, diameter);
    GlowSprites::shared().drawRoundedRect(painter, knob, diameter / 2.0, Color::named(NamedColor::cyan, 0.8),
                                          hovering_ ? 6.0 : 3.0);
    painter.setBrush(Color::named(NamedColor::white));
    painter.drawEllipse(knob);
}

void TrackSeekBar::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    setHovering(true);
}

void TrackSeekBar::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    setHovering(false);
}

void TrackSeekBar::setHovering(bool hovering) {
    if (hovering != hovering_) {
        hovering_ = hovering;
        update();
        emit hoveringChanged(hovering);
    }
}

void TrackSeekBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    emit seekRequested(fractionAt(event->position().x(), width()));
}

void TrackSeekBar::mouseMoveEvent(QMouseEvent* event) {
    if ((event->buttons() & Qt::LeftButton) == 0) {
        return;
    }
    emit seekRequested(fractionAt(event->position().x(), width()));
}

} // namespace vorlix
