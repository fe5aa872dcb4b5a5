#pragma once

namespace vorlix {

// The disco lights as the keyboard shortcuts drive them: the key-press visualizer's
// disco mode and intensity, and the full-screen disco window. The app fills it with
// the disco window manager; tests with a fake. Main thread only.
class VorlixDiscoLights {
  public:
    virtual ~VorlixDiscoLights() = default;

    virtual bool discoModeOn() const = 0;
    virtual void toggleDiscoMode() = 0;
    // 0.1 to 1.0, in steps of 0.1.
    virtual double discoIntensityLevel() const = 0;
    virtual void increaseIntensity() = 0;
    virtual void decreaseIntensity() = 0;

    // Whether the full-screen disco window is up, as far as the keyboard knows.
    virtual bool fullScreenDiscoOn() const = 0;
    virtual void setFullScreenDiscoOn(bool on) = 0;
    // Opens the window when none is open; the flag is left to the caller.
    virtual void showFullScreenDisco() = 0;
    // Closes the window when one is open, and always clears the flag.
    virtual void hideFullScreenDisco() = 0;
};

} // namespace vorlix
