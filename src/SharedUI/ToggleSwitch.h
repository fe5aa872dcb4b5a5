#pragma once

#include <QAbstractButton>

namespace SharedUI {

// An on/off switch at the small control size: a capsule track, accent-coloured when on,
// with a white knob at the end that is on.
class ToggleSwitch final : public QAbstractButton {
    Q_OBJECT

  public:
    static constexpr int trackWidth = 26;
    static constexpr int trackHeight = 15;

    explicit ToggleSwitch(QWidget* parent = nullptr);

    QSize sizeHint() const override { return {trackWidth, trackHeight}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace SharedUI
