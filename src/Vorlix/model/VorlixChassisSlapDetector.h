#pragma once

#include "audio/devices/CaptureDevice.h"
#include "audio/graph/AudioBuffer.h"

#include "common/UnjoinedWork.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>

namespace vorlix {

class DeskTimer;

// What a detector reports to its owner, always on the main thread.
struct VorlixChassisSlapEvent {
    enum class Kind {
        status, // `text` is a new status line
        fired,  // a slap was heard; `text` is the key caption of its flash
    };
    Kind kind = Kind::status;
    QString text;
    // The serial() of the detector that sent it, so an owner can drop what a
    // detector it has already replaced still had on its way.
    std::uint64_t detector = 0;
};

// The slap test's state and arithmetic, free of threads and devices: a level
// that jumps well above its slowly moving baseline fires, at most once per
// refractory interval.
struct VorlixSlapGate {
    static constexpr float baselineKeep = 0.985f;
    static constexpr float baselineWeight = 0.015f;
    static constexpr float minimumJump = 0.042f;
    static constexpr float minimumLevel = 0.016f;
    static constexpr double minFireInterval = 0.3;

    float baselineRMS = 0.0f;
    // Seconds on a monotonic clock; minus infinity until the first fire, so the
    // first slap fires whatever the clock's origin.
    double lastFire = -std::numeric_limits<double>::infinity();

    // Takes one buffer's level at `now`; true when the buffer counts as a slap.
    // The buffer itself enters the baseline before the jump is measured, and a
    // buffer held back by the interval does not restart it.
    bool admit(float rms, double now);

    // Root mean square of channel 0; negative for a buffer without samples.
    static float channelZeroRms(const audio::AudioBuffer& buffer);
};

// Turns a knock on the computer's body, heard by the default input, into kick
// hits. The owner makes a new detector each time the trigger goes on, calls
// start() and, before dropping it, stop() (the destructor stops as well).
//
// Threads: start() and stop() run on the main thread and never wait for the sound
// server: the input is opened on an unjoined lane (common/UnjoinedWork.h), which adds
// no thread however often the trigger is switched while an opening hangs, and stopped
// and released on unjoined work; neither the main thread nor the quit waits for them.
// The permission answer arrives on any thread; the slap test runs on the input's tap
// thread. Events reach the owner's callback through the main thread's event queue,
// never synchronously, in the order they were sent.
//
// A listening input that stops by itself (its sound server went away) or delivers
// nothing for silentInputLimit ends as an engine error, and so does a start that finds
// no sound server; the detector then offers the input to the server again at each look
// of its watch, and listens once one takes it. Waiting costs nothing but those offers.
class VorlixChassisSlapDetector final {
  public:
    using EventHandler = std::function<void(const VorlixChassisSlapEvent& event)>;
    using PermissionRequest = std::function<void(std::function<void(bool granted)> answer)>;
    using CaptureDeviceFactory = std::function<std::unique_ptr<audio::CaptureDevice>()>;

    // What the detector takes from the machine. Empty means the system's own.
    struct Services {
        // Asked at every start(); the answer may come on any thread, once. The system's
        // own grants at once: this desktop asks an application for no permission, and an
        // input that the sound server or the system refuses says so as it opens.
        PermissionRequest requestPermission;
        // Opens the default input.
        CaptureDeviceFactory makeCaptureDevice;
        // Seconds on a monotonic clock; called on the tap thread.
        std::function<double()> monotonicNow;
        // Timers on the main thread, for the limit on a run's answer and the watch.
        std::function<std::unique_ptr<DeskTimer>()> makeTimer;
    };

    // A run whose permission and input have not both answered within this ends with
    // noAnswerText; after a granted permission it then waits for the server to answer.
    static constexpr std::chrono::seconds answerLimit{5};
    // How often a run looks at its input, and, while it waits for a server, offers the
    // input to it again.
    static constexpr std::chrono::milliseconds watchInterval{500};
    // A listening input that delivers nothing for this long has lost its server.
    static constexpr std::chrono::seconds silentInputLimit{5};

    static constexpr int tapBufferFrames = 512;

    static const QString startingText;
    static const QString deniedText;
    static const QString noInputText;
    static const QString listeningText;
    static const QString engineErrorPrefix;
    // An engine error: the sound server did not answer within answerLimit.
    static const QString noAnswerText;
    // An engine error: the listening input delivered nothing for silentInputLimit.
    static const QString silentInputText;
    static const QString firedCaption;

    // Touches no audio and asks for nothing. Detectors that follow one another for one
    // switch share `lane`, so that one waiting on the server holds back the next instead
    // of adding a thread; without one the detector makes its own.
    explicit VorlixChassisSlapDetector(EventHandler onEvent, Services services = {},
                                       std::shared_ptr<UnjoinedWork::Lane> lane = {});
    // Stops first: no tap callback and no permission answer reaches a detector
    // that is gone, and events it still had queued are not delivered.
    ~VorlixChassisSlapDetector();
    VorlixChassisSlapDetector(const VorlixChassisSlapDetector&) = delete;
    VorlixChassisSlapDetector& operator=(const VorlixChassisSlapDetector&) = delete;

    // Unique in the process, never reused.
    std::uint64_t serial() const;

    // Ends any earlier run, resets the slap test, reports "Starting…" and asks
    // for the microphone. The outcome arrives later as status events.
    void start();
    // Removes the tap, waiting only for a buffer in progress, so that no buffer reaches
    // the slap test once it returns; the input is stopped and released on unjoined work,
    // or, still opening, by its opener. A permission answer or an input still on its way
    // is let go from now on.
    // Posts nothing; harmless twice.
    void stop();

    // The slap test for one captured buffer, as the tap runs it: true when the
    // buffer fired (and the fired event is on its way). Buffers without samples
    // are ignored; only channel 0 counts. Any thread, one at a time.
    bool handleMicBuffer(const audio::AudioBuffer& buffer);

  private:
    struct Core;
    std::shared_ptr<Core> core_;
    // Main thread: ends a run that gets no answer within answerLimit.
    std::unique_ptr<DeskTimer> answerTimer_;
    // Main thread: looks at the run's input every watchInterval.
    std::unique_ptr<DeskTimer> watchTimer_;
};

} // namespace vorlix
