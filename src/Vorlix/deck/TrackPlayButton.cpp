/*
 * Draws a round play/pause toggle whose whole appearance follows one blend value, 0 for play and 1
 * for pause. showPlaying switches the LabelButton look to the target at once. It then moves the
 * blend from where it stands now, either by a jump, by a 200 ms ease or by a spring. blend() reads
 * whichever animation is running and otherwise the resting value. paintEvent derives the disc
 * colour, the symbol colour, the symbol scale and the cross-fade between the two symbols from that
 * single value, and each animation step requests a repaint.
 */
#include "Vorlix/deck/TrackPlayButton.h"

#include "Vorlix/kit/Color.h"
#include "Vorlix/kit/Fonts.h"
#include "Vorlix/kit/Symbols.h"

#include <QPainter>

#include <algorithm>

namespace vorlix {

namespace {

// paintEvent draws the disc and the symbols itself from blend(), so the only field of this look it
// reads is pressedOpacity.
LabelButton::Look lookFor(bool playing) {
    LabelButton::Look look;
    look.symbol = playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill");
    look.symbolPixelSize = TrackPlayButton::symbolPixelSize;
    look.titleFont = Fonts::system(TrackPlayButton::symbolPixelSize, QFont::Bold);
    look.foreground = Color::named(playing ? NamedColor::red : NamedColor::green);
    look.fill = Color::named(playing ? NamedColor::red : NamedColor::green, 0.2);
    look.cornerRadius = TrackPlayButton::diameter / 2.0;
    return look;
}

} // namespace

TrackPlayButton::TrackPlayButton(std::function<void()> action, QWidget* parent)
    : LabelButton(QString(), lookFor(false), std::move(action), parent), spring_(spring) {
    setFixedSize(diameter, diameter);
    ease_.setDuration(easeMilliseconds);
    ease_.setEasingCurve(QEasingCurve::InOutQuad);
    connect(&spring_, &QVariantAnimation::valueChanged, this, [this] { update(); });
    connect(&ease_, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

void TrackPlayButton::showPlaying(bool playing, Motion motion) {
    setLook(lookFor(playing));
    const double target = playing ? 1.0 : 0.0;
    // The starting point is read before the animations are stopped. While one runs, blend()
    // returns its current value, so a reversal mid-motion starts from what is drawn.
    const double from = blend();
    spring_.stop();
    ease_.stop();
    // resting_ takes the target before any animation starts. Once the animation ends, blend()
    // falls back to resting_ and so lands exactly on the target.
    resting_ = target;
    switch (motion) {
    case Motion::none:
        spring_.jumpTo(target);
        break;
    case Motion::ease:
        ease_.setStartValue(from);
        ease_.setEndValue(target);
        ease_.start();
        break;
    case Motion::spring:
        // The spring is first placed at the displayed value so that it moves from there rather
        // than from its last resting point.
        spring_.jumpTo(from);
        spring_.animateTo(target);
        break;
    }
    update();
}

double TrackPlayButton::blend() const {
    if (spring_.state() == QAbstractAnimation::Running) {
        return spring_.current();
    }
    if (ease_.state() == QAbstractAnimation::Running) {
        return ease_.currentValue().toDouble();
    }
    return resting_;
}

bool TrackPlayButton::isMoving() const {
    return spring_.state() == QAbstractAnimation::Running || ease_.state() == QAbstractAnimation::Running;
}

double TrackPlayButton::symbolScale() const {
    // A blend of 0 gives 1.1, a blend of 1 gives 1.0 and a blend of 0.5 gives 1.05. A spring
    // overshooting past 1 shrinks the symbol slightly below 1.0.
    return playSymbolScale + (1.0 - playSymbolScale) * blend();
}

// Colours follow the blend within its ends; only the symbol's size swings with a spring.
QColor TrackPlayButton::discColour() const {
    return Color::between(Color::named(NamedColor::green, 0.2), Color::named(NamedColor::red, 0.2), blend());
}

QColor TrackPlayButton::symbolColour() const {
    return Color::between(Color::named(NamedColor::green), Color::named(NamedColor::red), blend());
}

void TrackPlayButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown()) {
        painter.setOpacity(look().pressedOpacity);
    }
    const QRectF disc = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(discColour());
    painter.drawEllipse(disc);

    // The old symbol fades out as the new one fades in, both at the size of the moment.
    const double pause = std::clamp(blend(), 0.0, 1.0);
    const QColor colour = symbolColour();
    const QPointF centre = disc.center();
    // Translating to the centre, scaling and translating back makes the scale grow or shrink the
    // symbols about the disc's centre, not about the widget's corner.
    painter.translate(centre);
    painter.scale(symbolScale(), symbolScale());
    painter.translate(-centre);
    // pause is clamped to 0..1 because a spring can overshoot either end. The two symbols'
    // opacities therefore stay in range and always add up to one.
    if (pause < 1.0) {
        Symbols::draw(painter, disc, u"play.fill", Color::withOpacity(colour, 1.0 - pause), symbolPixelSize);
    }
    if (pause > 0.0) {
        Symbols::draw(painter, disc, u"pause.fill", Color::withOpacity(colour, pause), symbolPixelSize);
    }
}

} // namespace vorlix
