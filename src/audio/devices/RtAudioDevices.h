#pragma once

#include "audio/devices/AudioDevice.h"
#include "audio/devices/CaptureDevice.h"

#include <QStringList>

#include <atomic>
#include <cstdint>
#include <memory>

class RtAudio;

namespace vorlix::audio {

// The default output through ALSA, then JACK, at 44100 Hz, two channels, float.
// Underruns are counted from the stream's status.
class RtAudioOutputDevice final : public AudioDevice {
  public:
    static constexpr int kDefaultBlockFrames = 256;

    explicit RtAudioOutputDevice(int blockFrames = kDefaultBlockFrames);
    ~RtAudioOutputDevice() override;

    bool start(RenderFunction render, QString* errorText) override;
    // `earlierFailures` ("system: reason") lead the error text's list.
    bool start(RenderFunction render, QString* errorText, const QStringList& earlierFailures);
    void stop() override;
    bool isRunning() const override;
    bool isRealtime() const noexcept override { return true; }
    int blockFrames() const override { return blockFrames_; }
    DeviceHealth health() const override;
    // The sound system in use while running, e.g. "pulse".
    QString apiName() const { return apiName_; }

  private:
    static int callback(void* output, void* input, unsigned int frames, double streamTime,
                        unsigned int status, void* self) noexcept;

    std::unique_ptr<RtAudio> rtaudio_;
    RenderFunction render_;
    int blockFrames_;
    QString apiName_;
    std::atomic<bool> running_{false};
    std::atomic<std::uint64_t> underruns_{0};
};

class PulseOutputDevice;

// The sound server's default output: PulseAudio's own client (which PipeWire's pulse
// server speaks too) first, then ALSA, then JACK through RtAudio.
class SystemOutputDevice final : public AudioDevice {
  public:
    explicit SystemOutputDevice(int blockFrames);
    ~SystemOutputDevice() override;

    bool start(RenderFunction render, QString* errorText) override;
    void stop() override;
    bool isRunning() const override;
    bool isRealtime() const noexcept override { return true; }
    int blockFrames() const override;
    DeviceHealth health() const override;

  private:
    std::unique_ptr<PulseOutputDevice> pulse_;
    std::unique_ptr<RtAudioOutputDevice> rtaudio_;
    AudioDevice* active_ = nullptr;
};

// The default input (microphone, or a monitor source in tests) at 44100 Hz.
class RtAudioCaptureDevice final : public CaptureDevice {
  public:
    explicit RtAudioCaptureDevice(int blockFrames = 256);
    ~RtAudioCaptureDevice() override;

    int channelCount() override;
    bool start(CaptureFunction capture, QString* errorText) override;
    void stop() override;
    bool isRunning() const override { return running_.load(std::memory_order_acquire); }

  private:
    static int callback(void* output, void* input, unsigned int frames, double streamTime,
                        unsigned int status, void* self) noexcept;

    std::unique_ptr<RtAudio> rtaudio_;
    CaptureFunction capture_;
    int blockFrames_;
    int openChannels_ = 0;
    std::atomic<bool> running_{false};
};

// The sound server's default output and input.
std::unique_ptr<AudioDevice>
makeSystemOutputDevice(int blockFrames = RtAudioOutputDevice::kDefaultBlockFrames);
std::unique_ptr<CaptureDevice> makeSystemCaptureDevice();

} // namespace vorlix::audio
