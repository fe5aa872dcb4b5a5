#pragma once

#include "Vorlix/model/Published.h"

#include "audio/devices/CaptureDevice.h"
#include "audio/devices/SinkMonitorLookup.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace vorlix::audio {
class AudioBuffer;
class InputNode;
class PlayerNode;
} // namespace vorlix::audio

namespace vorlix {

class DeskAudio;
class DeskClock;
class DeskTimer;
class OpeningInput;

// System-audio capture: what other applications play reaches the sound server's default
// output; the desk records that output's monitor and replays it into the import deck's
// chain, so it takes the deck's rate, pitch and pan and the rack. Main thread only; the
// capture tap runs on its own thread and reads only the mirror.
//
// Nothing here waits for the sound server on the main thread or holds the quit: the look-up,
// the opening of the input and its stop run on unjoined work (common/UnjoinedWork.h). A stop
// or the desk's close waits for the input's stop stopWaitLimit at most and then lets it go.
class SystemAudioCapture {
  public:
    // A start whose input has not opened within this fails, and the input, should it open
    // later, is stopped and let go.
    static constexpr std::chrono::seconds answerLimit{5};
    // How long a stop waits for the input to stop before letting it go.
    static constexpr std::chrono::milliseconds stopWaitLimit{250};

    // The sound server's seams: the command-line client that lists sinks and sources, and
    // how a capture device opens on a named source (empty: the sound server's own).
    struct Services {
        QString pactlCommand;
        std::function<std::unique_ptr<audio::CaptureDevice>(const QString& sourceName)> makeSourceDevice;
    };

    // The capture's values on the desk, and what it needs of the desk.
    struct Desk {
        // Bounds the life of work that comes back from other threads.
        QObject& owner;
        // Calls `changed` after every change of the capture's values, until disconnected.
        std::function<QMetaObject::Connection(std::function<void()> changed)> watchChanges;
        std::function<void()> prepareAudioEngine;
        Published<bool>& isCapturingSystemAudio;
        const Published<double>& systemAudioVolume;
        Published<bool>& showBlackHoleInstallAlert;
        Published<QString>& blackHoleInstallStatus;
    };

    // `clock` makes the timer that bounds a start.
    SystemAudioCapture(Desk desk, DeskAudio& audio, DeskClock& clock, Services services);
    ~SystemAudioCapture();
    SystemAudioCapture(const SystemAudioCapture&) = delete;
    SystemAudioCapture& operator=(const SystemAudioCapture&) = delete;

    void toggle();
    void scanForInputDevices();
    void installHelp();
    // Stops a capture that runs or starts; nothing when none does.
    void stop();

  private:
    struct TapMirror;

    void syncMirror();
    void lookForMonitor(std::function<void(const audio::SinkMonitorLookup&)> done);
    std::unique_ptr<audio::CaptureDevice> makeDevice(const QString& sourceName) const;
    void checkAndStart();
    void setUp();
    void replay(std::shared_ptr<const audio::AudioBuffer> buffer, std::uint64_t bufferSession);
    void finishStart(const std::shared_ptr<OpeningInput>& pending, bool opened, const QString& error);
    void giveUpOpening();
    void letGoPendingInput();

    Desk desk_;
    DeskAudio& audio_;
    Services services_;
    // Work from other threads reaches this through the owner's guard, and nothing once it is gone.
    QPointer<QObject> guard_;
    std::shared_ptr<TapMirror> mirror_;
    QMetaObject::Connection mirrorUpdates_;
    // From the toggle until the capture runs or the start fails; a toggle then waits.
    bool startUnderWay_ = false;
    bool isSetUp_ = false;
    // Advanced by every stop: lookups, inputs and buffers of an earlier start are let go.
    std::uint64_t session_ = 0;
    audio::SinkMonitor monitor_;
    // The input of the start under way, until it has opened or been let go.
    std::shared_ptr<OpeningInput> pending_;
    // Ends a start whose input does not open within answerLimit.
    std::unique_ptr<DeskTimer> answerTimer_;
    // Shared with the work that stops it, so that the last holder, never the main thread,
    // releases it.
    std::shared_ptr<audio::InputNode> inputNode_;
    std::shared_ptr<audio::PlayerNode> player_;
    // One replay player serves every capture: the engine keeps what it attached.
    std::shared_ptr<audio::PlayerNode> sparePlayer_;
};

} // namespace vorlix
