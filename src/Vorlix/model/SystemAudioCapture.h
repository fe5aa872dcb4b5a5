#pragma once

#include "Vorlix/model/Published.h"

#include "audio/devices/CaptureDevice.h"
#include "audio/devices/SinkMonitorLookup.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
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

// System-audio capture: what other applications play reaches the sound server's default
// output; the desk records that output's monitor and replays it into the import deck's
// chain, so it takes the deck's rate, pitch and pan and the rack. Main thread only; the
// capture tap runs on its own thread and reads only the mirror.
class SystemAudioCapture {
  public:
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

    SystemAudioCapture(Desk desk, DeskAudio& audio, Services services);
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
    void finishStart(std::uint64_t startSession,
                     const std::shared_ptr<std::unique_ptr<audio::InputNode>>& input, bool opened,
                     const QString& error);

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
    std::unique_ptr<audio::InputNode> inputNode_;
    std::shared_ptr<audio::PlayerNode> player_;
    // One replay player serves every capture: the engine keeps what it attached.
    std::shared_ptr<audio::PlayerNode> sparePlayer_;
};

} // namespace vorlix
