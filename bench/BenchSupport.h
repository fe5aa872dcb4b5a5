#pragma once

#include "Vorlix/model/VorlixViewModel.h"
#include "audio/devices/AudioDevice.h"
#include "audio/graph/AudioBuffer.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace vorlix::bench {

// CPU seconds of the whole process (every thread: rendering, disk reading, decoding).
double processCpuSeconds();
// CPU seconds of the calling thread.
double threadCpuSeconds();
// Context switches of the whole process so far, voluntary and not, every thread.
long processContextSwitches();
// The calling thread's share of one core while it runs its event loop for `milliseconds`.
double eventLoopThreadShare(int milliseconds = 10000);

// Folder of generated benchmark fixtures (build/bench/fixtures), made on first use.
QString fixtureDirectory();
// `count` different music-like MP3 files of `seconds` each, made with ffmpeg once.
QStringList mp3Fixtures(int count, int seconds);
// A device that calls the engine from its own thread at the pace of a real sound
// card (block after block at 44.1 kHz) and records how long each block took.
class PacedDevice final : public audio::AudioDevice {
  public:
    explicit PacedDevice(int blockFrames = 256);
    ~PacedDevice() override;
    bool start(RenderFunction render, QString* errorText) override;
    void stop() override;
    bool isRunning() const override { return running_.load(); }
    bool isRealtime() const noexcept override { return true; }
    int blockFrames() const override { return blockFrames_; }
    // Wall-clock render time of every block so far, in milliseconds.
    std::vector<double> blockMilliseconds() const;

  private:
    RenderFunction render_;
    int blockFrames_;
    std::atomic<bool> running_{false};
    std::thread thread_;
    std::vector<double> blockTimes_;
};

double percentile(std::vector<double> values, double fraction);

// The desk's surroundings in a benchmark: output through `makeOutputDevice` (an offline
// device of 256-frame blocks when none is given), no capture, the system clock, Documents in
// `documentsFolder` and a file picker that picks nothing.
VorlixViewModel::Environment
offlineDeskEnvironment(const QString& documentsFolder,
                       std::function<std::unique_ptr<audio::AudioDevice>()> makeOutputDevice = {});

} // namespace vorlix::bench
