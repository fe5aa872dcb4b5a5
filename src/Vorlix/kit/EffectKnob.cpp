/*
 * Provides the shared knob widget: a ring with a value arc, a symbol and readout inside, a child
 * slider below and a title at the bottom. Subclasses push values through showValue, which moves
 * the slider and tells the arc picture about a change only when the ring fraction moves. The
 * slider's valueMoved is forwarded unchanged. Painting copies two kept pictures, the fixed face
 * and the glowing arc, then draws the readout text on top. resizeEvent must have placed the slider
 * before the face is drawn, because the title line is positioned from the slider's geometry.
 */
#include "Vorlix/kit/EffectKnob.h"

#include "Vorlix/kit/Color.h"
#include "Vorlix/kit/Fonts.h"
#include "Vorlix/kit/GlowSprites.h"
#include "Vorlix/kit/Symbols.h"
#include "Vorlix/kit/TintedSlider.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace vorlix {

namespace {

// The value arc of `fraction` on the circle inscribed in `frame`: from 12 o'clock,
// clockwise.
QPainterPath valueArc(const QRectF& frame, double fraction) {
    QPainterPath arc;
    // Angle 90 is 12 o'clock in QPainterPath, and the negative sweep runs clockwise, so a fraction
    // of 0.25 ends at 3 o'clock.
    arc.arcMoveTo(frame, 90.0);
    arc.arcTo(frame, 90.0, -360.0 * fraction);
    return arc;
}

QPen ringPen(const QColor& colour, Qt::PenCapStyle cap) {
    QPen pen(colour, EffectKnob::ringLineWidth);
    pen.setCapStyle(cap);
    return pen;
}

} // namespace

EffectKnob::EffectKnob(const QString& title, double lower, double upper, const QColor& color,
                       const QString& icon, const QFont& readoutFont, QWidget* parent)
    : QWidget(parent), title_(title), lower_(lower), upper_(upper), color_(color), icon_(icon),
      readoutFont_(readoutFont),
      titleFont_(Fonts::system(titlePixelSize, QFont::Bold, FontDesign::standard, 1.0)), value_(lower) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    slider_ = new TintedSlider(lower, upper, sliderStep, color, this);
    connect(slider_, &TintedSlider::valueMoved, this, &EffectKnob::valueMoved);
}

double EffectKnob::ringFractionFor(double value, double lower, double upper) {
    const double span = upper - lower;
    // !(span > 0.0) rejects equal, reversed and NaN bounds, and an infinite span also gives 0. For
    // example, 1.5 on 0…1 clamps to 1.
    if (std::isnan(value) || !(span > 0.0) || !std::isfinite(span)) {
        return 0.0;
    }
    return std::clamp((value - lower) / span, 0.0, 1.0);
}

void EffectKnob::showValue(double value, const QString& readout) {
    // Both checks compare against the state before the assignments below, so they must come first.
    const bool ringMoves = ringFractionFor(value, lower_, upper_) != ringFraction();
    const bool readoutChanges = readout != readout_;
    value_ = value;
    readout_ = readout;
    slider_->setValue(value);
    if (ringMoves) {
        arc_.changed();
    }
    if (ringMoves || readoutChanges) {
        // The repaint area is the ring grown by overdraw, which covers the glow and the readout
        // inside the ring.
        update(ringFrame().adjusted(-overdraw, -overdraw, overdraw, overdraw).toAlignedRect());
    }
}

int EffectKnob::titleHeight() const {
    return static_cast<int>(std::ceil(QFontMetricsF(titleFont_).height()));
}

QSize EffectKnob::sizeHint() const {
    const int titleWidth = static_cast<int>(std::ceil(QFontMetricsF(titleFont_).horizontalAdvance(title_)));
    // With a short title the knob is max(70 + 20, 80) = 90 pixels wide.
    const int width = std::max({ringDiameter + 2 * overdraw, sliderWidth, titleWidth});
    const int height =
        overdraw + ringDiameter + spacing + slider_->sizeHint().height() + spacing + titleHeight();
    return {width, height};
}

QRectF EffectKnob::ringFrame() const {
    return {(width() - ringDiameter) / 2.0, static_cast<qreal>(overdraw), static_cast<qreal>(ringDiameter),
            static_cast<qreal>(ringDiameter)};
}

void EffectKnob::resizeEvent(QResizeEvent*) {
    const int sliderHeight = slider_->sizeHint().height();
    // The slider sits centred under the ring, with its top at 10 + 70 + 8 = 88.
    slider_->setGeometry((width() - sliderWidth) / 2, overdraw + ringDiameter + spacing, sliderWidth,
                         sliderHeight);
}

void EffectKnob::drawFace(QPainter& painter) const {
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = ringFrame();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(
        ringPen(Color::withOpacity(Color::named(NamedColor::white), backgroundRingOpacity), Qt::FlatCap));
    painter.drawEllipse(frame);
    Symbols::draw(painter,
                  QRectF(frame.left(), symbolTop(), frame.width(), Symbols::boxSize(symbolPixelSize)), icon_,
                  color_, symbolPixelSize);
    painter.setFont(titleFont_);
    painter.setPen(Color::named(NamedColor::gray));
    // QRect::bottom() is one less than top + height, hence the + 1, so the title starts spacing
    // pixels below the slider's lower edge.
    const QRectF titleLine(0, slider_->geometry().bottom() + 1 + spacing, width(), titleHeight());
    painter.drawText(titleLine, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, title_);
}

qreal EffectKnob::arcReach() const {
    return ringLineWidth / 2.0 + GlowSprites::margin(glowRadius);
}

QSize EffectKnob::arcSize() const {
    // Rounded up so the stroke's half-width and the glow margin fit on every side.
    const auto side = static_cast<int>(std::ceil(ringDiameter + 2 * arcReach()));
    return {side, side};
}

void EffectKnob::drawArc(QPainter& painter, double fraction) const {
    const qreal ratio = painter.device()->devicePixelRatioF();
    const qreal stroke = ringLineWidth / 2.0;
    // The circle is inset by half the stroke so the round caps fit inside outer, the 78 × 78
    // square the mask is built for.
    const QRectF circle(stroke, stroke, ringDiameter, ringDiameter);
    const QSizeF outer(ringDiameter + ringLineWidth, ringDiameter + ringLineWidth);
    const QImage mask = GlowSprites::maskWithMargin(outer, ratio, glowRadius, [&](QPainter& shape) {
        shape.setPen(ringPen(Qt::black, Qt::RoundCap));
        shape.drawPath(valueArc(circle, fraction));
    });
    painter.drawPixmap(QPointF(0, 0),
                       GlowSprites::renderGlow(mask, Color::withOpacity(color_, glowOpacity), glowRadius));
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal pad = GlowSprites::margin(glowRadius);
    // The mask adds the glow margin around its shape, so the sharp stroke is shifted by the same
    // margin to lie on the glow. The circle therefore starts arcReach() into the picture, and
    // paintEvent offsets the picture back by that amount so the circle lands on ringFrame().
    painter.translate(pad, pad);
    painter.setPen(ringPen(color_, Qt::RoundCap));
    painter.drawPath(valueArc(circle, fraction));
}

qreal EffectKnob::symbolTop() const {
    const qreal stackHeight =
        Symbols::boxSize(symbolPixelSize) + innerSpacing + QFontMetricsF(readoutFont_).height();
    // Centres the symbol, the gap and the readout line as one stack on the ring's centre, which is
    // 10 + 35 = 45 pixels down.
    return ringFrame().center().y() - stackHeight / 2.0;
}

void EffectKnob::paintEvent(QPaintEvent*) {
    // The ring, symbol and title never change and the arc only with the value: both are
    // kept pictures, so a frame copies them and draws the readout.
    const qreal ratio = devicePixelRatioF();
    QPainter painter(this);
    face_.make(size(), ratio, [this](QPainter& face) { drawFace(face); });
    painter.drawImage(QPointF(0, 0), face_.picture());
    const QRectF frame = ringFrame();
    const double fraction = ringFraction();
    // A zero fraction draws no arc, so the arc picture is neither built nor copied.
    if (fraction > 0.0) {
        arc_.make(arcSize(), ratio, [this, fraction](QPainter& arc) { drawArc(arc, fraction); });
        painter.drawImage(frame.topLeft() - QPointF(arcReach(), arcReach()), arc_.picture());
    }
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(readoutFont_);
    painter.setPen(Color::named(NamedColor::white));
    const QFontMetricsF readoutMetrics(readoutFont_);
    const QRectF readoutLine(0, symbolTop() + Symbols::boxSize(symbolPixelSize) + innerSpacing, width(),
                             readoutMetrics.height());
    painter.drawText(readoutLine, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, readout_);
}

} // namespace vorlix
