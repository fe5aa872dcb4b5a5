#pragma once

#include "Vorlix/support/ModelFixture.h"
#include "support/AudioServer.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QString>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace vorlix::test {

// Renders the desk block by block, letting the main thread turn between blocks as
// it does beside a real device (track loops are queued from there).
inline audio::AudioBuffer playDesk(ModelFixture& desk, audio::FrameCount frames, int blockFrames = 256) {
    audio::AudioBuffer out(2, frames);
    for (audio::FrameCount done = 0; done < frames; done += blockFrames) {
        const auto count = static_cast<int>(std::min<audio::FrameCount>(blockFrames, frames - done));
        desk.device->render(out.channel(0) + done, out.channel(1) + done, count);
        QCoreApplication::processEvents();
        QThread::usleep(100);
    }
    return out;
}

// Hits the kick pad and listens on the private sound server's monitor: whether it was heard.
inline ::testing::AssertionResult kickHeardThroughServer(VorlixViewModel& model) {
    MonitorRecorder recorder;
    if (!recorder.start()) {
        return ::testing::AssertionFailure() << "the server's monitor could not be recorded";
    }
    model.triggerPad(0, false);
    spinEventLoop(800);
    const audio::AudioBuffer heard = recorder.stop();
    if (firstAbove(heard.channel(0), static_cast<std::size_t>(heard.frameCount()), 0.05f) < 0) {
        return ::testing::AssertionFailure() << "the kick was not heard";
    }
    return ::testing::AssertionSuccess();
}

// Puts a file into the library as the picker would, and returns its track's id.
inline QUuid addLibraryTrack(VorlixViewModel& model, const QString& path) {
    const VorlImportedTrack track(path);
    model.importedTracks.mutate([&](QList<VorlImportedTrack>& tracks) { tracks.append(track); });
    return track.id;
}

// A sum of sines of whole-hertz frequencies, one second long, so it loops without a seam.
inline audio::AudioBuffer makeTones(const std::vector<double>& frequencies, float amplitude,
                                    audio::FrameCount frames = 44100) {
    audio::AudioBuffer tones(2, frames);
    for (audio::FrameCount i = 0; i < frames; ++i) {
        double sum = 0.0;
        for (double frequency : frequencies) {
            sum +=
                amplitude * std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(i) / 44100.0);
        }
        tones.channel(0)[i] = tones.channel(1)[i] = static_cast<float>(sum);
    }
    return tones;
}

// A file whose frame i holds (i + 1) / (2 × frames), so a sample tells where in the file it
// came from (countingFrameOf).
inline QString writeCounting(const QString& path, int frames) {
    audio::AudioBuffer counting(2, frames);
    for (int i = 0; i < frames; ++i) {
        counting.channel(0)[i] = counting.channel(1)[i] =
            static_cast<float>(i + 1) / (2.0f * static_cast<float>(frames));
    }
    EXPECT_TRUE(writeWav(path, counting, WavSampleFormat::Float32));
    return path;
}

// The frame of a counting file of `frames` frames that a sample of the desk's output came
// from, for a source heard at `level` (its own volume times the master's).
inline double countingFrameOf(float sample, double level, int frames) {
    return sample / level * 2.0 * frames - 1.0;
}

inline double decibels(double ratio) {
    return 20.0 * std::log10(ratio);
}

} // namespace vorlix::test
