#pragma once

#include <QWidget>

#include <memory>

namespace vorlix {

class DeskTimer;
class VorlixViewModel;

// The banner that confirms a keyboard nudge over the waveform: the tuned quantity, its new
// value and a row of 40 bars rippling at the new level. It fades and grows in over 0.2 s when
// the model turns the banner on and fades out the same way when it turns it off; its clock
// (0.025 s) runs only while it shows. Clicks pass through it.
class WaveformKeyboardFXOverlay : public QWidget {
    Q_OBJECT

  public:
    static constexpr double frameIntervalSeconds = 0.025;
    static constexpr double transitionSeconds = 0.2;
    static constexpr double smallestScale = 0.98;
    static constexpr int barBandHeight = 64;
    static constexpr int barSidePadding = 20;
    static constexpr int verticalPadding = 18;
    static constexpr int spacing = 12;
    static constexpr double cornerRadius = 12.0;

    explicit WaveformKeyboardFXOverlay(VorlixViewModel& model, QWidget* parent = nullptr);
    ~WaveformKeyboardFXOverlay() override;

    // How far the banner has come in: 0 hidden, 1 fully shown (eased).
    double presence() const;
    bool isAnimating() const;
    // The band the bars stand in, in this widget's coordinates.
    QRectF barBand() const;

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void followModel();
    void tick();
    int titleHeight() const;
    int subtitleHeight() const;

    VorlixViewModel& model_;
    std::unique_ptr<DeskTimer> frameClock_;
    bool shownOn_ = false;
    double transitionStart_ = -1e9;
};

} // namespace vorlix
