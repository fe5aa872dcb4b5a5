#pragma once

#include "Vorlix/deck/WaveformGeometry.h"
#include "Vorlix/kit/KeptPicture.h"

#include <QWidget>

#include <memory>
#include <vector>

namespace vorlix {

class DeskTimer;
class OnScreenWatch;
class VorlixViewModel;

// The waveform panel's animated display: the playing tracks' lanes (or the selected track's,
// or a generated rainbow wave), ten scan lines, the playhead line and a marker per hot cue,
// over a dark rounded backing. The lanes and the generated wave ripple with a frame clock of
// about 30 Hz, also while nothing plays, that runs exactly while the display is on screen:
// not while it or its window is hidden or minimised, nor while it is scrolled out of view.
// The lanes are a kept picture drawn anew only for a new frame, a new lane choice or a new
// size. Takes no mouse input.
class FuturisticWaveformView : public QWidget {
    Q_OBJECT

  public:
    static constexpr double frameIntervalSeconds = 0.033;
    static constexpr double cornerRadius = 12.0;

    FuturisticWaveformView(VorlixViewModel& model, bool eraseMode, QWidget* parent = nullptr);
    ~FuturisticWaveformView() override;

    // The panel's "Erase Mode", kept and handed on; it changes nothing drawn.
    bool eraseMode() const { return eraseMode_; }
    void setEraseMode(bool on) { eraseMode_ = on; }

    // Draws the frame of clock time `t`.
    void showFrame(double t);

    // Whether the frame clock runs, and the clock time the lanes were last drawn for.
    bool isAnimating() const;
    double frameTime() const { return frameTime_; }
    const WaveformGeometry::LaneChoice& laneChoice() const { return choice_; }
    // Lane pictures drawn since construction (a still display draws none on repaint).
    int lanePicturesDrawn() const { return lanePicturesDrawn_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void followModel();
    void followPositions();
    void followLanes();
    void followClock();
    void tick();
    // A new frame time draws the lanes anew.
    void setFrameTime(double t);
    void drawLanes(QImage& picture);
    void drawBacking(QPainter& painter) const;

    VorlixViewModel& model_;
    bool eraseMode_;
    std::unique_ptr<DeskTimer> frameClock_;
    OnScreenWatch* onScreen_;
    double frameTime_;
    // A tick repaints only the rows the bars reach, unless the model changed what else shows.
    bool wholeFrameDue_ = true;

    WaveformGeometry::Scene scene_;
    WaveformGeometry::LaneChoice choice_;
    std::vector<WaveformGeometry::Bar> bars_;
    // The dark rounded backing; the lanes and scan lines of frameTime_, anew with each
    // frame and lane choice.
    KeptPicture backing_;
    KeptPicture lanes_;
    int lanePicturesDrawn_ = 0;
};

} // namespace vorlix
