#pragma once

#include "Vorlix/model/VorlixViewModel.h"
#include "Vorlix/support/FlashRecorder.h"
#include "Vorlix/support/ManualClock.h"

#include "audio/devices/OfflineDevice.h"
#include "audio/engine/AudioEngine.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace vorlix::test {

// The rack's low-pass (20 kHz) rings for a few dozen frames after a jump of the signal,
// so values are read this many frames after one.
inline constexpr int kRackSettleFrames = 64;

// The folder the desk downloads into under a documents folder.
inline QString downloadsOf(const QString& documents) {
    return QDir(documents).filePath(QStringLiteral("Vorlix Downloads"));
}

// A model on the offline device with a clock moved by hand and a private
// Documents folder, so tests render exactly and never touch the user's files.
struct ModelFixture {
    struct WithoutModel {};
    using Adjust = std::function<void(VorlixViewModel::Environment&)>;

    // `adjust` may change the environment before the model is made; `prepareDocuments`
    // may fill the Documents folder first (the restore runs on the first event-loop turn).
    explicit ModelFixture(int blockFrames = 256, const Adjust& adjust = {},
                          const std::function<void(const QString&)>& prepareDocuments = {}) {
        model = std::make_unique<VorlixViewModel>(environment(blockFrames, adjust, prepareDocuments));
    }
    // Everything but the model.
    explicit ModelFixture(WithoutModel) {}

    // The environment such a model gets, for an owner that makes the model itself (a deck
    // screen); `device` then names the owner's device once it has been made.
    VorlixViewModel::Environment
    environment(int blockFrames = 256, const Adjust& adjust = {},
                const std::function<void(const QString&)>& prepareDocuments = {}) {
        if (prepareDocuments) {
            prepareDocuments(documents.path());
        }
        VorlixViewModel::Environment environment;
        environment.makeOutputDevice = [this, blockFrames] {
            auto offline = std::make_unique<audio::OfflineDevice>(blockFrames);
            device = offline.get();
            return offline;
        };
        environment.makeCaptureDevice = [] { return std::unique_ptr<audio::CaptureDevice>(); };
        environment.clock = clock;
        environment.documentsFolder = documents.path();
        environment.ytDlpSearchPaths = {QStringLiteral("/nonexistent/yt-dlp")};
        environment.pickAudioFiles = [](QObject*, std::function<void(QStringList)>) {};
        environment.flashPresenter = &flashes;
        if (adjust) {
            adjust(environment);
        }
        return environment;
    }

    // Renders `frames` frames of the desk's output.
    audio::AudioBuffer render(audio::FrameCount frames) { return device->render(frames); }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    QTemporaryDir documents;
    FlashRecorder flashes;
    audio::OfflineDevice* device = nullptr;
    std::unique_ptr<VorlixViewModel> model;
};

// Starts a library track as its play button does and waits until it plays: its file
// opens off the main thread. False when it has not started within the time.
inline bool startTrack(VorlixViewModel& model, const QUuid& id, int timeoutMs = 5000) {
    model.toggleTrackPlayback(id);
    return waitUntil([&] { return model.playingTrackIds->contains(id); }, timeoutMs);
}

} // namespace vorlix::test
