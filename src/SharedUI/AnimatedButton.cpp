/*
 * Draws an accent-gradient button with an optional icon and a title, scaled about its centre by a
 * spring. The spring heads for pressedScale while the left button is held and back to 1 on
 * release. Time comes from an AnimationClock. setPressed retargets the spring and runs a frame
 * timer that repaints until the spring settles, so only a change of press state starts motion. The
 * widget keeps margins around the button for its shadow, and sizeHint, buttonRect and paintEvent
 * all measure from those margins and from labelSize.
 */
#include "SharedUI/AnimatedButton.h"

#include "SharedUI/SharedStyle.h"
#include "SharedUI/SoftBlur.h"
#include "SharedUI/Symbols.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <chrono>
#include <cmath>

namespace SharedUI {

AnimatedButton::AnimatedButton(const QString& title, const std::optional<QString>& icon,
                               std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), title_(title), icon_(icon), action_(std::move(action)),
      clock_(AnimationClock::system()), scale_(springResponse, springDampingFraction, 1.0) {
    // The title is painted, never set as the button's text: that would read "&" as a mnemonic.
    setAccessibleName(title_);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (action_) {
            action_();
        }
    });
}

void AnimatedButton::setAnimationClock(std::shared_ptr<AnimationClock> clock) {
    // A null clock falls back to the shared system clock. The old timer is dropped because it came
    // from the old clock. The spring is rebuilt at the scale of the current press state because
    // its times were read from the old clock.
    clock_ = clock ? std::move(clock) : AnimationClock::system();
    frameTimer_.reset();
    scale_ = SpringMotion(springResponse, springDampingFraction, isPressed_ ? pressedScale : 1.0);
    update();
}

double AnimatedButton::scale() const {
    return scale_.value(clock_->seconds());
}

QSizeF AnimatedButton::labelSize() const {
    const QFontMetricsF metrics(systemFont(fontSize, QFont::DemiBold));
    double width = metrics.horizontalAdvance(title_);
    if (icon_) {
        // The icon takes a square of fontSize, followed by a gap of spacing before the title.
        width += fontSize + spacing;
    }
    return {std::ceil(width), std::ceil(std::max(metrics.height(), fontSize))};
}

QMargins AnimatedButton::shadowMargins() const {
    return SharedUI::shadowMargins(shadowRadius, shadowOffset);
}

QSize AnimatedButton::sizeHint() const {
    const QSizeF label = labelSize();
    const QMargins room = shadowMargins();
    // For example, a label 60 wide and 17 high gives 100 by 41, plus the shadow margins on each
    // side.
    return {static_cast<int>(label.width() + 2 * horizontalPadding) + room.left() + room.right(),
            static_cast<int>(label.height() + 2 * verticalPadding) + room.top() + room.bottom()};
}

QRectF AnimatedButton::buttonRect() const {
    return QRectF(rect()).marginsRemoved(QMarginsF(shadowMargins()));
}

void AnimatedButton::setPressed(bool pressed) {
    // A repeated press or release report is ignored, so the spring keeps the motion it already
    // has.
    if (pressed == isPressed_) {
        return;
    }
    isPressed_ = pressed;
    scale_.setTarget(pressed ? pressedScale : 1.0, clock_->seconds());
    // The timer is created on the first change of press state and reused afterwards.
    if (!frameTimer_) {
        frameTimer_ = clock_->makeTimer();
    }
    if (!frameTimer_->isActive()) {
        // 1000 / 60 truncates to 16 ms. Each tick repaints and stops the timer once the spring
        // settles. A timer that is already running just keeps going, because every frame reads the
        // spring's new target.
        frameTimer_->start(std::chrono::milliseconds(1000 / framesPerSecond), [this] {
            update();
            if (scale_.isSettled(clock_->seconds())) {
                frameTimer_->stop();
            }
        });
    }
    update();
}

void AnimatedButton::mousePressEvent(QMouseEvent* event) {
    QAbstractButton::mousePressEvent(event);
    // Only the left button drives the press motion.
    if (event->button() == Qt::LeftButton) {
        setPressed(true);
    }
}

void AnimatedButton::mouseReleaseEvent(QMouseEvent* event) {
    QAbstractButton::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton) {
        setPressed(false);
    }
}

void AnimatedButton::paintEvent(QPaintEvent*) {
    const QRectF body = buttonRect();
    // There is nothing to draw when the widget is no bigger than its shadow margins.
    if (body.isEmpty()) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const double factor = scale();
    // The painter scales about the button's centre, not the widget's origin, so the shrink stays
    // centred; the shadow and the label below shrink with it.
    painter.translate(body.center());
    painter.scale(factor, factor);
    painter.translate(-body.center());

    const QColor accent = accentColour(this);
    drawRoundedRectShadow(painter, body, cornerRadius, shadowRadius, shadowOffset,
                          withOpacity(accent, shadowOpacity), devicePixelRatioF());

    QPainterPath shape;
    shape.addRoundedRect(body, cornerRadius, cornerRadius);
    QLinearGradient fill(body.topLeft(), body.bottomLeft());
    fill.setColorAt(0.0, accent);
    fill.setColorAt(1.0, withOpacity(accent, bottomOpacity));
    painter.fillPath(shape, fill);

    const QSizeF label = labelSize();
    // The label is centred in the unscaled body, and the painter transform applies the shrink.
    QRectF row(body.center() - QPointF(label.width() / 2.0, label.height() / 2.0), label);
    if (icon_) {
        Symbols::draw(painter, QRectF(row.left(), row.top(), fontSize, row.height()), *icon_, fontSize,
                      Qt::white, QFont::DemiBold);
        // The title then starts after the icon square and its gap, matching labelSize.
        row.setLeft(row.left() + fontSize + spacing);
    }
    painter.setFont(systemFont(fontSize, QFont::DemiBold));
    painter.setPen(Qt::white);
    painter.drawText(row, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title_);
}

} // namespace SharedUI
