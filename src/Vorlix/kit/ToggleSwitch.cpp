/*
 * A captioned on/off switch widget whose size, colours and caption side come from a Look value;
 * neon() and mini() build the two presets. trackRect() places the track from the caption's
 * measured width and the widget height, and paintEvent(), sizeHint() and the mouse handlers all
 * use it. A click must both press and release inside the track, and only that path flips on_ and
 * emits toggled(); setOn() just stores and repaints.
 */
#include "Vorlix/kit/ToggleSwitch.h"

#include "Vorlix/kit/Color.h"
#include "Vorlix/kit/Fonts.h"
#include "Vorlix/kit/GlowSprites.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace vorlix {

ToggleSwitch::Look ToggleSwitch::neon() {
    Look look;
    look.track = QSize(36, 20);
    look.knob = 16;
    look.onTrack = Color::named(NamedColor::cyan, 0.3);
    look.offTrack = Color::named(NamedColor::gray, 0.2);
    look.onKnob = Color::named(NamedColor::cyan);
    look.offKnob = Color::named(NamedColor::gray);
    look.onKnobGlow = Color::named(NamedColor::cyan, 0.8);
    look.knobGlowRadius = 4.0;
    look.captionFirst = false;
    look.spacing = 8;
    look.captionFont = Fonts::system(10, QFont::Medium);
    look.captionColour = Color::named(NamedColor::gray);
    return look;
}

// onKnobGlow keeps its transparent default here, so this switch draws no glow and sizeHint()
// reserves no room for one.
ToggleSwitch::Look ToggleSwitch::mini(const QFont& captionFont, const QColor& captionColour) {
    Look look;
    look.track = QSize(26, 15);
    look.knob = 13;
    look.onTrack = Color::named(NamedColor::blue);
    look.offTrack = Color::named(NamedColor::white, 0.18);
    look.onKnob = Color::named(NamedColor::white);
    look.offKnob = Color::named(NamedColor::white, 0.9);
    look.captionFirst = true;
    look.spacing = 6;
    look.captionFont = captionFont;
    look.captionColour = captionColour;
    return look;
}

ToggleSwitch::ToggleSwitch(const QString& caption, const Look& look, QWidget* parent)
    : QWidget(parent), caption_(caption), look_(look) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The new switch is parented to `parent`, which then owns it.
ToggleSwitch* makeNeonToggle(const QString& caption, QWidget* parent) {
    return new ToggleSwitch(caption, ToggleSwitch::neon(), parent);
}

void ToggleSwitch::setOn(bool on) {
    // Repaints only on a real change, and never emits.
    if (on != on_) {
        on_ = on;
        update();
    }
}

int ToggleSwitch::captionWidth() const {
    // Rounded up so a fractional text advance never clips the caption's last pixel.
    return static_cast<int>(std::ceil(QFontMetricsF(look_.captionFont).horizontalAdvance(caption_)));
}

QSize ToggleSwitch::sizeHint() const {
    // Room above and below for the knob's glow, which spills past the track.
    const int glowRoom = look_.onKnobGlow.alpha() > 0
                             ? std::max(0, static_cast<int>(GlowSprites::margin(look_.knobGlowRadius)) -
                                               (look_.track.height() - look_.knob) / 2)
                             : 0;
    const int captionHeight = static_cast<int>(std::ceil(QFontMetricsF(look_.captionFont).height()));
    // With neon, the knob sits (20 − 16) / 2 = 2 pixels inside the track, so the glow's margin
    // less those 2 pixels is added above and below; the height is the larger of that and the
    // caption's line height.
    return {look_.track.width() + look_.spacing + captionWidth(),
            std::max(look_.track.height() + 2 * glowRoom, captionHeight)};
}

QRect ToggleSwitch::trackRect() const {
    // With the caption first, the track starts after the caption and the spacing; otherwise it
    // starts at x 0.
    const int x = look_.captionFirst ? captionWidth() + look_.spacing : 0;
    // The track is centred vertically in whatever height the layout gives.
    return {QPoint(x, (height() - look_.track.height()) / 2), look_.track};
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = trackRect();
    const qreal trackRadius = track.height() / 2.0;
    painter.setPen(Qt::NoPen);
    painter.setBrush(on_ ? look_.onTrack : look_.offTrack);
    painter.drawRoundedRect(track, trackRadius, trackRadius);

    // The knob sits 2 pixels in from the track's end when its size allows.
    const qreal inset = (track.height() - look_.knob) / 2.0;
    // For neon, inset is (20 − 16) / 2 = 2, so off the knob's left edge is track.left() + 2 and on
    // it ends 2 before the track's right edge.
    const qreal knobX = on_ ? track.right() - inset - look_.knob : track.left() + inset;
    const QRectF knob(knobX, track.center().y() - look_.knob / 2.0, look_.knob, look_.knob);
    // The glow is drawn first so the knob covers its centre.
    if (on_ && look_.onKnobGlow.alpha() > 0) {
        GlowSprites::shared().drawRoundedRect(painter, knob, look_.knob / 2.0, look_.onKnobGlow,
                                              look_.knobGlowRadius);
    }
    painter.setBrush(on_ ? look_.onKnob : look_.offKnob);
    painter.drawEllipse(knob);

    painter.setFont(look_.captionFont);
    painter.setPen(look_.captionColour);
    const int captionX = look_.captionFirst ? 0 : look_.track.width() + look_.spacing;
    // One extra pixel of width guards against the rounded measure cutting the text.
    painter.drawText(QRect(captionX, 0, captionWidth() + 1, height()), Qt::AlignLeft | Qt::AlignVCenter,
                     caption_);
}

void ToggleSwitch::mousePressEvent(QMouseEvent* event) {
    // The press is remembered only for the left button inside the track; a press on the caption
    // never counts.
    pressedOnTrack_ = event->button() == Qt::LeftButton && trackRect().contains(event->position().toPoint());
    event->accept();
}

void ToggleSwitch::mouseReleaseEvent(QMouseEvent* event) {
    // Dragging off the track before release cancels the click, and the flag is cleared either way.
    const bool click = pressedOnTrack_ && trackRect().contains(event->position().toPoint());
    pressedOnTrack_ = false;
    if (click) {
        // Unlike setOn(), a click changes the value itself and reports it.
        on_ = !on_;
        update();
        emit toggled(on_);
    }
    event->accept();
}

} // namespace vorlix
