#pragma once

#include "SharedUI/AnimationClock.h"
#include "SharedUI/Spring.h"

#include <QAbstractButton>
#include <QImage>
#include <QMargins>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace SharedUI {

// A call-to-action button on an accent gradient that shrinks a little on a spring while it
// is held down. The press motion starts at the first contact and holds while the pointer
// is dragged; only a click (release over the button) calls the action.
class AnimatedButton final : public QAbstractButton {
    Q_OBJECT

  public:
    static constexpr double pressedScale = 0.95;
    static constexpr double springResponse = 0.3;
    static constexpr double springDampingFraction = 0.6;
    static constexpr double fontSize = 14;
    static constexpr double spacing = 8;
    static constexpr double horizontalPadding = 20;
    static constexpr double verticalPadding = 12;
    static constexpr double cornerRadius = 12;
    static constexpr double bottomOpacity = 0.8;
    static constexpr double shadowOpacity = 0.3;
    static constexpr double shadowRadius = 8;
    static constexpr double shadowOffset = 4;
    static constexpr int framesPerSecond = 60;

    // The title is shown verbatim; without an icon the row holds the title alone.
    AnimatedButton(const QString& title, const std::optional<QString>& icon, std::function<void()> action,
                   QWidget* parent = nullptr);

    const QString& title() const { return title_; }
    const std::optional<QString>& icon() const { return icon_; }
    const std::function<void()>& action() const { return action_; }

    void setAnimationClock(std::shared_ptr<AnimationClock> clock);
    // Whether a pointer is down on the button (held, dragged or not).
    bool isPressed() const { return isPressed_; }
    // The scale the button is drawn at now, and the one its spring heads for.
    double scale() const;
    double scaleTarget() const { return scale_.target(); }
    bool isAnimating() const { return frameTimer_ && frameTimer_->isActive(); }

    // The button itself inside the widget, unscaled, without the room kept for its shadow.
    QRectF buttonRect() const;
    QMargins shadowMargins() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    void setPressed(bool pressed);
    QSizeF labelSize() const;

    QString title_;
    std::optional<QString> icon_;
    std::function<void()> action_;
    bool isPressed_ = false;
    std::shared_ptr<AnimationClock> clock_;
    SpringMotion scale_;
    std::unique_ptr<AnimationTimer> frameTimer_;
};

} // namespace SharedUI
