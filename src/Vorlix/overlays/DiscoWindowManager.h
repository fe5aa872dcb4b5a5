#pragma once

#include "Vorlix/model/DeskClock.h"
#include "Vorlix/model/VorlixDiscoLights.h"
#include "Vorlix/overlays/FullScreenDiscoView.h"

#include <QObject>
#include <QRect>

#include <memory>

class QScreen;

namespace vorlix {

// Owns the full-screen disco window: one click-through window over the display that has
// the keyboard (the deck's window's) that closes itself 10 s after it opened. It is also the disco lights the
// keyboard shortcuts drive: the key-press visualizer's switches together with this window. One per process,
// main thread only.
class DiscoWindowManager final : public QObject, public VorlixDiscoLights {
    Q_OBJECT

  public:
    static constexpr double autoHideSeconds = 10.0;
    // Where the window goes when there is no display at all.
    static constexpr QRect fallbackFrame{0, 0, 1920, 1080};
    // Without a compositor, the light is an opaque card of this share of the display's height.
    static constexpr int cardHeightDivisor = 4;
    static constexpr int minimumCardWidth = 720;

    static DiscoWindowManager& shared();
    ~DiscoWindowManager() override;

    // Opens the window when none is open; its own auto-hide closes it 10 s later.
    void showFullScreenDisco() override;
    // Closes the window when one is open (its auto-hide with it), and always clears the
    // visualizer's full-screen flag.
    void hideFullScreenDisco() override;

    bool discoModeOn() const override;
    void toggleDiscoMode() override;
    double discoIntensityLevel() const override;
    void increaseIntensity() override;
    void decreaseIntensity() override;
    bool fullScreenDiscoOn() const override;
    void setFullScreenDiscoOn(bool on) override;

    // The open window, or none.
    FullScreenDiscoView* discoWindow() const { return discoWindow_.get(); }

    // The window's frame on `screen` (none: the fallback): the whole display, or without
    // a compositor an opaque card centred on it.
    static QRect windowFrame(const QScreen* screen, bool composited);
    // Where the window opens: the display of the window that has the keyboard focus, else
    // of the active window, else the primary display.
    static QScreen* keyboardScreen();

    // Tests hand in a clock they move; none brings back the system's own. Takes effect
    // at the next opening.
    void setClock(std::shared_ptr<DeskClock> clock);

  signals:
    void shownChanged(bool shown);

  private:
    DiscoWindowManager();

    std::shared_ptr<DeskClock> clock_;
    std::unique_ptr<FullScreenDiscoView> discoWindow_;
    // The auto-hide of the window now open; it goes with the window.
    std::unique_ptr<DeskTimer> autoHide_;
};

} // namespace vorlix
