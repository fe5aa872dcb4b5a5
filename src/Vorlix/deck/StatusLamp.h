#pragma once

#include <QColor>
#include <QWidget>

namespace vorlix {

// An 8-pixel lamp: green with a green glow when lit, gray without one when not. Its box
// holds the glow around the lamp.
class StatusLamp : public QWidget {
    Q_OBJECT

  public:
    static constexpr int diameter = 8;
    static constexpr qreal glowRadius = 4.0;

    explicit StatusLamp(QWidget* parent = nullptr);

    void setLit(bool lit);
    bool isLit() const { return lit_; }
    // Where the lamp itself lies in this widget.
    QRectF lampRect() const;

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    bool lit_ = false;
};

} // namespace vorlix
