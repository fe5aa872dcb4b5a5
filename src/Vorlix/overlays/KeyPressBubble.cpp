/*
 * Turns a key bubble's age into its motion and draws it in two parts. The blurred ripples, glows
 * and core shadow go through drawSoft onto a coarse SoftDiscCanvas. The core, rim, highlight and
 * key text come from one body image drawn by drawBody. motionAt depends on the age alone, and
 * softDiscs and reach derive the blurred parts and the repaint extent from that same motion.
 * bodyRect builds the body lazily at the asked device pixel ratio and rebuilds it when the ratio
 * changes. Opaque colours are recoloured from a red body shared across bubbles and cached per key
 * and ratio.
 */
#include "Vorlix/overlays/KeyPressBubble.h"

#include "Vorlix/kit/Color.h"
#include "Vorlix/kit/Fonts.h"
#include "Vorlix/kit/GlowSprites.h"
#include "Vorlix/kit/Spring.h"
#include "Vorlix/overlays/NormalCdf.h"
#include "Vorlix/overlays/SoftDiscCanvas.h"

#include <QEasingCurve>
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <utility>

namespace vorlix {

namespace {

// Blurred discs fade out by this many deviations beyond their edge.
constexpr double softReachDeviations = SoftDiscCanvas::reachDeviations;
// The fade of a soft gradient is sampled at this many evenly spaced steps, seven stops in all.
constexpr int softProfileSteps = 6;

constexpr double highlightDiameter = 30;
constexpr double highlightShift = -10;
constexpr double highlightBlur = 5;
constexpr double highlightOpacity = 0.3;
constexpr double textShadowRadius = 4;
constexpr double textShadowShift = 2;
constexpr double textGlowRadius = 10;

// A cubic Bézier ease-out with its control points at (0, 0), (0.58, 1) and (1, 1); progress
// outside 0–1 is clamped, so the curve holds at its ends.
double easeOut(double progress) {
    static const QEasingCurve curve = [] {
        QEasingCurve bezier(QEasingCurve::BezierSpline);
        bezier.addCubicBezierSegment(QPointF(0.0, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
        return bezier;
    }();
    return curve.valueForProgress(std::clamp(progress, 0.0, 1.0));
}

// A radial gradient of `colour` fading like a disc of `radius` blurred by a Gaussian
// of `deviation`, reaching out to `outer`.
QRadialGradient softGradient(const QPointF& centre, double radius, double deviation, double outer,
                             const QColor& colour) {
    QRadialGradient gradient(centre, outer);
    // Inside `inner` the opacity is already near full, so all seven samples go to the stretch from
    // `inner` to `outer`, where it falls.
    const double inner = std::max(0.0, radius - softReachDeviations * deviation);
    const auto colourAt = [&](double distance) {
        // The opacity at a distance is the normal CDF of how many deviations inside the edge it
        // lies: 0.5 at the edge, rising inwards, falling outwards.
        return Color::withOpacity(colour, normalCdf((radius - distance) / deviation));
    };
    gradient.setColorAt(0.0, colourAt(0.0));
    for (int step = 0; step <= softProfileSteps; ++step) {
        const double distance = inner + (outer - inner) * step / softProfileSteps;
        gradient.setColorAt(std::clamp(distance / outer, 0.0, 1.0), colourAt(distance));
    }
    return gradient;
}

} // namespace

KeyPressBubble::Motion KeyPressBubble::motionAt(double seconds) {
    Motion motion;
    // Negative ages are taken as zero.
    const double age = std::max(seconds, 0.0);
    motion.scale = Spring{springResponse, springDamping}.value(age);
    // The ripples start again every 0.6 s, without running back.
    motion.rippleScale = 1.0 + easeOut(std::fmod(age, rippleSeconds) / rippleSeconds);
    const double rise = easeOut(age / riseSeconds);
    // Over 1.2 s the bubble rises 100 points while its opacity falls from 1 to 0. After that the
    // clamp in easeOut holds it at 100 points and zero opacity.
    motion.offset = risePoints * rise;
    motion.opacity = 1.0 - rise;
    return motion;
}

std::vector<KeyPressBubble::SoftDisc> KeyPressBubble::softDiscs(const QColor& colour, const Motion& motion) {
    std::vector<SoftDisc> discs;
    for (int i = 0; i < 3; ++i) {
        // Ring frames of 120, 160 and 200 points. At rippleScale 1 their radii are 60, 104 and
        // 160, at opacities 0.2, 0.15 and 0.1.
        const double frame = 120.0 + 40.0 * i;
        discs.push_back({QPointF(), frame / 2.0 * (motion.rippleScale + 0.3 * i), 20.0,
                         Color::withOpacity(colour, 0.2 - 0.05 * i)});
    }
    discs.push_back({QPointF(), 50.0, 30.0, Color::withOpacity(colour, 0.4)});
    discs.push_back({QPointF(), 35.0, 15.0, Color::withOpacity(colour, 0.6)});
    // The core and its rim cast this shadow together.
    discs.push_back(
        {QPointF(), coreDiameter / 2.0 + coreStrokeWidth / 2.0, 20.0, Color::withOpacity(colour, 0.8)});
    return discs;
}

double KeyPressBubble::reach(const Motion& motion) {
    // At least half the layout square, so the repaint area never shrinks below the frame.
    double farthest = frameSide / 2.0;
    // The reach does not depend on colour, so any colour serves here.
    for (const SoftDisc& disc : softDiscs(Qt::white, motion)) {
        farthest = std::max(farthest, disc.radius + softReachDeviations * disc.blurRadius / 2.0);
    }
    // Taking the scale as at least 1 keeps the reach from shrinking while the spring is small; the
    // 2 points are extra room for antialiasing.
    return farthest * std::max(motion.scale, 1.0) + 2.0;
}

KeyPressBubble::KeyPressBubble(const KeyboardVisualizerManager::KeyEvent& event) : event_(event) {}

QPointF KeyPressBubble::centreAt(const Motion& motion) const {
    return event_.position - QPointF(0.0, motion.offset);
}

void KeyPressBubble::drawSoftDisc(QPainter& painter, const SoftDisc& disc, const QPointF& origin,
                                  double scale, double opacity) {
    const double radius = disc.radius * scale;
    const double deviation = disc.blurRadius / 2.0 * scale;
    // The negated comparisons also reject NaN values; a zero radius, blur or opacity draws
    // nothing.
    if (!(radius > 0.0) || !(deviation > 0.0) || !(opacity > 0.0)) {
        return;
    }
    const QPointF centre = origin + disc.centre * scale;
    const double outer = radius + softReachDeviations * deviation;
    painter.setPen(Qt::NoPen);
    painter.setBrush(
        softGradient(centre, radius, deviation, outer, Color::withOpacity(disc.colour, opacity)));
    // The ellipse is drawn out to the gradient's outer radius, where the colour has faded to
    // nothing.
    painter.drawEllipse(centre, outer, outer);
}

void KeyPressBubble::drawSoft(SoftDiscCanvas& canvas, const Motion& motion, double canvasScale) const {
    if (!(motion.scale > 0.0) || !(motion.opacity > 0.0)) {
        return;
    }
    const QPointF centre = centreAt(motion);
    // Example: at canvasScale 4 a ring of radius 60 at scale 1 becomes 15 canvas pixels.
    const double toCanvas = 1.0 / canvasScale;
    for (const SoftDisc& disc : softDiscs(event_.color, motion)) {
        canvas.addDisc((centre + disc.centre * motion.scale) * toCanvas,
                       disc.radius * motion.scale * toCanvas, disc.blurRadius / 2.0 * motion.scale * toCanvas,
                       Color::withOpacity(disc.colour, motion.opacity));
    }
}

QImage KeyPressBubble::renderBody(const QString& key, const QColor& colour, qreal devicePixelRatio,
                                  QPointF& origin) {
    const QFont font = Fonts::system(textPixelSize, QFont::Bold);
    const QFontMetricsF metrics(font);
    const QSizeF textSize(metrics.horizontalAdvance(key), metrics.height());
    const double glowMargin = GlowSprites::margin(textGlowRadius);
    // The half side is whichever reaches farthest, rounded up: the rim's outer edge (43 points),
    // or half the text plus its shadow shift and glow margin.
    const double half = std::ceil(
        std::max({coreDiameter / 2.0 + coreStrokeWidth, textSize.width() / 2.0 + textShadowShift + glowMargin,
                  textSize.height() / 2.0 + textShadowShift + glowMargin}));
    // Example: half 60 at ratio 2 gives a 240-pixel square whose top-left lies at (−60, −60) from
    // the centre.
    origin = QPointF(-half, -half);
    const QSize pixels(static_cast<int>(std::ceil(2 * half * devicePixelRatio)),
                       static_cast<int>(std::ceil(2 * half * devicePixelRatio)));
    QImage body(pixels, QImage::Format_ARGB32_Premultiplied);
    body.setDevicePixelRatio(devicePixelRatio);
    body.fill(Qt::transparent);

    QPainter painter(&body);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(half, half);

    const double coreRadius = coreDiameter / 2.0;
    QRadialGradient fill(QPointF(), coreRadius);
    fill.setColorAt(0.0, colour);
    // The fill is solid out to 10 points (a quarter of the 40-point radius) and fades to 70 %
    // opacity at the edge.
    fill.setColorAt(10.0 / coreRadius, colour);
    fill.setColorAt(1.0, Color::withOpacity(colour, 0.7));
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(QPointF(), coreRadius, coreRadius);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Color::withOpacity(colour, 0.9), coreStrokeWidth));
    // The rim's stroke is centred on the circle, so half its width lies outside the fill.
    painter.drawEllipse(QPointF(), coreRadius, coreRadius);

    drawSoftDisc(painter,
                 {QPointF(highlightShift, highlightShift), highlightDiameter / 2.0, highlightBlur,
                  Color::withOpacity(Qt::white, highlightOpacity)},
                 QPointF(), 1.0, 1.0);

    if (!key.isEmpty()) {
        const QRectF textBox(QPointF(-textSize.width() / 2.0, -textSize.height() / 2.0), textSize);
        const auto paintText = [&](QPainter& mask) {
            mask.setFont(font);
            mask.setPen(Qt::black);
            mask.drawText(QRectF(QPointF(), textSize), Qt::AlignCenter, key);
        };
        // The glow in the bubble's colour over a black drop shadow, both under the text.
        const QImage glowMask =
            GlowSprites::maskWithMargin(textSize, devicePixelRatio, textGlowRadius, paintText);
        painter.drawPixmap(textBox.topLeft() - QPointF(glowMargin, glowMargin),
                           GlowSprites::renderGlow(glowMask, colour, textGlowRadius));
        const double shadowMargin = GlowSprites::margin(textShadowRadius);
        const QImage shadowMask =
            GlowSprites::maskWithMargin(textSize, devicePixelRatio, textShadowRadius, paintText);
        painter.drawPixmap(textBox.topLeft() +
                               QPointF(textShadowShift - shadowMargin, textShadowShift - shadowMargin),
                           GlowSprites::renderGlow(shadowMask, Qt::black, textShadowRadius));
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(textBox, Qt::AlignCenter, key);
    }
    // Ends the painter before the image it paints into is handed out.
    painter.end();
    return body;
}

void KeyPressBubble::makeBody(qreal devicePixelRatio) {
    const QColor colour = event_.color;
    // Only an opaque colour goes through the red cache; any other alpha renders its body in full.
    if (colour.alpha() != 255) {
        body_ = renderBody(event_.key, colour, devicePixelRatio, bodyOrigin_);
        return;
    }
    // Every part of the body is the bubble's colour, white or black laid over each other,
    // so each pixel is the colour times one share plus white times another. The body drawn
    // once in pure red holds both shares: white's in its green, the colour's in red less
    // green. An opaque colour's body then costs one pass over the pixels instead of the
    // gradients and blurs.
    static QHash<QString, std::pair<QImage, QPointF>> redBodies;
    const QString cacheKey = event_.key + QLatin1Char('|') + QString::number(devicePixelRatio);
    auto found = redBodies.constFind(cacheKey);
    if (found == redBodies.constEnd()) {
        // The cache is emptied whole once it holds bodyCacheCapacity entries; it is not trimmed
        // one by one.
        if (redBodies.size() >= bodyCacheCapacity) {
            redBodies.clear();
        }
        QPointF origin;
        QImage red = renderBody(event_.key, QColor(255, 0, 0), devicePixelRatio, origin);
        found = redBodies.insert(cacheKey, {std::move(red), origin});
    }
    const QImage& red = found->first;
    bodyOrigin_ = found->second;
    body_ = QImage(red.size(), QImage::Format_ARGB32_Premultiplied);
    body_.setDevicePixelRatio(devicePixelRatio);
    const int channels[3] = {colour.red(), colour.green(), colour.blue()};
    for (int y = 0; y < red.height(); ++y) {
        const auto* from = reinterpret_cast<const QRgb*>(red.constScanLine(y));
        auto* to = reinterpret_cast<QRgb*>(body_.scanLine(y));
        for (int x = 0; x < red.width(); ++x) {
            const int white = qGreen(from[x]);
            const int share = qRed(from[x]) - white;
            const auto channel = [&](int value) { return white + (value * share + 127) / 255; };
            // Example: a red-body pixel (200, 50, 50) gives white 50 and share 150. For the colour
            // (0, 128, 255) that makes (50, 125, 200), with the red pixel's alpha kept.
            to[x] = qRgba(channel(channels[0]), channel(channels[1]), channel(channels[2]), qAlpha(from[x]));
        }
    }
}

QRectF KeyPressBubble::bodyRect(const Motion& motion, qreal devicePixelRatio) {
    // A body made at another device pixel ratio is redrawn, so a move to another display keeps it
    // sharp.
    if (body_.isNull() || !qFuzzyCompare(body_.devicePixelRatio(), devicePixelRatio)) {
        makeBody(devicePixelRatio);
    }
    // The image's corner offset and size scale with the spring about the bubble's centre.
    return QRectF(centreAt(motion) + bodyOrigin_ * motion.scale,
                  body_.deviceIndependentSize() * motion.scale);
}

void KeyPressBubble::drawBody(QPainter& painter, const Motion& motion, qreal devicePixelRatio) {
    // The rectangle is asked for before the early return, so the body is made even while the
    // bubble is invisible.
    const QRectF target = bodyRect(motion, devicePixelRatio);
    if (!(motion.scale > 0.0) || !(motion.opacity > 0.0)) {
        return;
    }
    painter.setOpacity(motion.opacity);
    painter.drawImage(target, body_);
    // The opacity is set back to 1 rather than restored, so whatever opacity the painter had
    // before is lost.
    painter.setOpacity(1.0);
}

} // namespace vorlix
