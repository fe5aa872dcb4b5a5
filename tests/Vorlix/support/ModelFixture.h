#pragma once

#include "Vorlix/VorlixViewModel.h"
#include "Vorlix/support/ManualClock.h"

#include "audio/AudioEngine.h"
#include "audio/OfflineDevice.h"

#include <QTemporaryDir>

#include <memory>

namespace vorlix::test {

// A model on the offline device with a clock moved by hand and a private
// Documents folder, so tests render exactly and never touch the user's files.
struct ModelFixture {
    explicit ModelFixture(int blockFrames = 256) {
        VorlixViewModel::Environment environment;
        environment.makeOutputDevice = [this, blockFrames] {
            auto offline = std::make_unique<audio::OfflineDevice>(blockFrames);
            device = offline.get();
            return offline;
        };
        environment.makeCaptureDevice = [] { return std::unique_ptr<audio::CaptureDevice>(); };
        environment.clock = clock;
        environment.documentsFolder = documents.path();
        model = std::make_unique<VorlixViewModel>(std::move(environment));
    }

    // Renders `frames` frames of the desk's output.
    audio::AudioBuffer render(audio::FrameCount frames) { return device->render(frames); }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    QTemporaryDir documents;
    audio::OfflineDevice* device = nullptr;
    std::unique_ptr<VorlixViewModel> model;
};

} // namespace vorlix::test
