#pragma once

#include "audio/devices/AudioDevice.h"
#include "audio/graph/AudioBuffer.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <thread>
#include <vector>

namespace vorlix::bench {

// CPU seconds of the whole process (every thread: rendering, disk reading, decoding).
double processCpuSeconds();
// Context switches of the whole process so far, voluntary and not, every thread.
long processContextSwitches();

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

} // namespace vorlix::bench
