#pragma once

#include "SharedUI/AnimationClock.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <memory>

namespace SharedUI {

// A capsule with a coloured state symbol and a short text. For the two states that stand
// for ongoing work the symbol pulses slowly from the moment the badge first shows.
class StatusBadge final : public QWidget {
    Q_OBJECT

  public:
    enum class Status { Active, Inactive, Warning, Error, Processing };

    static constexpr double iconSize = 10;
    static constexpr double fontSize = 11;
    static constexpr double spacing = 6;
    static constexpr double horizontalPadding = 10;
    static constexpr double verticalPadding = 5;
    static constexpr double fillOpacity = 0.15;
    static constexpr double pulseScale = 1.1;
    // One way of the pulse; it then runs back, and so on for as long as the badge lives.
    static constexpr double pulseSeconds = 1.0;
    static constexpr int framesPerSecond = 30;

    static QColor color(Status status);
    static QString icon(Status status);
    static bool pulses(Status status) { return status == Status::Active || status == Status::Processing; }
    // The symbol's scale `elapsed` seconds after the pulse began: 1 at the start, 1.1 after
    // a second, 1 again after two, eased in and out.
    static double pulseScaleAt(double elapsed);

    // The text is shown verbatim.
    StatusBadge(Status status, const QString& text, QWidget* parent = nullptr);

    Status status() const { return status_; }
    const QString& text() const { return text_; }

    void setAnimationClock(std::shared_ptr<AnimationClock> clock);
    bool isPulsing() const { return isPulsing_; }
    bool isAnimating() const { return frameTimer_ && frameTimer_->isActive(); }
    // The scale the symbol is drawn at now.
    double iconScale() const;

    // The symbol's square and the text's box inside the widget.
    QRectF iconRect() const;
    QRectF textRect() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void updateTimer();

    Status status_;
    QString text_;
    bool isPulsing_ = false;
    double pulseStart_ = 0.0;
    std::shared_ptr<AnimationClock> clock_;
    std::unique_ptr<AnimationTimer> frameTimer_;
};

} // namespace SharedUI
