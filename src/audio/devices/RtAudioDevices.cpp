#include "audio/devices/RtAudioDevices.h"

#include <QStringList>

#include <RtAudio.h>

#include <algorithm>
#include <vector>

namespace vorlix::audio {

namespace {

// Sound systems in the order we prefer them, restricted to those RtAudio was built with.
std::vector<RtAudio::Api> preferredApis() {
    std::vector<RtAudio::Api> compiled;
    RtAudio::getCompiledApi(compiled);
    std::vector<RtAudio::Api> ordered;
    for (RtAudio::Api api : {RtAudio::LINUX_PULSE, RtAudio::LINUX_ALSA, RtAudio::UNIX_JACK}) {
        if (std::find(compiled.begin(), compiled.end(), api) != compiled.end()) {
            ordered.push_back(api);
        }
    }
    return ordered;
}

QString describe(const RtAudioError& error) {
    return QString::fromStdString(error.getMessage()).trimmed();
}

void silentErrorCallback(RtAudioError::Type, const std::string&) {}

} // namespace

RtAudioOutputDevice::RtAudioOutputDevice(int blockFrames) : blockFrames_(std::clamp(blockFrames, 16, 4096)) {}

RtAudioOutputDevice::~RtAudioOutputDevice() {
    stop();
}

bool RtAudioOutputDevice::start(RenderFunction render, QString* errorText) {
    stop();
    render_ = std::move(render);
    QStringList failures;
    for (RtAudio::Api api : preferredApis()) {
        try {
            auto rtaudio = std::make_unique<RtAudio>(api);
            rtaudio->showWarnings(false);
            if (rtaudio->getDeviceCount() == 0) {
                failures << QStringLiteral("%1: no output device")
                                .arg(QString::fromStdString(RtAudio::getApiName(api)));
                continue;
            }
            RtAudio::StreamParameters parameters;
            parameters.deviceId = rtaudio->getDefaultOutputDevice();
            parameters.nChannels = kChannelCount;
            RtAudio::StreamOptions options;
            options.flags = RTAUDIO_NONINTERLEAVED | RTAUDIO_MINIMIZE_LATENCY | RTAUDIO_SCHEDULE_REALTIME;
            options.numberOfBuffers = 2;
            options.streamName = "Vorlix";
            unsigned int frames = static_cast<unsigned int>(blockFrames_);
            rtaudio->openStream(&parameters, nullptr, RTAUDIO_FLOAT32, static_cast<unsigned int>(kSampleRate),
                                &frames, &RtAudioOutputDevice::callback, this, &options,
                                &silentErrorCallback);
            running_.store(true, std::memory_order_release);
            rtaudio->startStream();
            blockFrames_ = static_cast<int>(frames);
            apiName_ = QString::fromStdString(RtAudio::getApiName(api));
            rtaudio_ = std::move(rtaudio);
            return true;
        } catch (const RtAudioError& error) {
            running_.store(false, std::memory_order_release);
            failures << QStringLiteral("%1: %2").arg(QString::fromStdString(RtAudio::getApiName(api)),
                                                     describe(error));
        }
    }
    render_ = nullptr;
    if (errorText != nullptr) {
        *errorText = failures.isEmpty() ? QStringLiteral("No sound system is available.")
                                        : QStringLiteral("The audio output could not be opened (%1).")
                                              .arg(failures.join(QStringLiteral("; ")));
    }
    return false;
}

void RtAudioOutputDevice::stop() {
    if (!rtaudio_) {
        return;
    }
    try {
        if (rtaudio_->isStreamRunning()) {
            rtaudio_->stopStream();
        }
        if (rtaudio_->isStreamOpen()) {
            rtaudio_->closeStream();
        }
    } catch (const RtAudioError&) {
        // Closing a stream the server already dropped; nothing left to release.
    }
    rtaudio_.reset();
    running_.store(false, std::memory_order_release);
    render_ = nullptr;
}

int RtAudioOutputDevice::callback(void* output, void*, unsigned int frames, double, unsigned int,
                                  void* self) {
    auto* device = static_cast<RtAudioOutputDevice*>(self);
    auto* samples = static_cast<float*>(output);
    float* channels[kChannelCount] = {samples, samples + frames};
    device->render_(channels, static_cast<int>(frames));
    return 0;
}

RtAudioCaptureDevice::RtAudioCaptureDevice(int blockFrames)
    : blockFrames_(std::clamp(blockFrames, 16, 4096)) {}

RtAudioCaptureDevice::~RtAudioCaptureDevice() {
    stop();
}

int RtAudioCaptureDevice::channelCount() {
    for (RtAudio::Api api : preferredApis()) {
        try {
            RtAudio rtaudio(api);
            rtaudio.showWarnings(false);
            if (rtaudio.getDeviceCount() == 0) {
                continue;
            }
            const RtAudio::DeviceInfo info = rtaudio.getDeviceInfo(rtaudio.getDefaultInputDevice());
            if (info.probed && info.inputChannels > 0) {
                return static_cast<int>(std::min(2u, info.inputChannels));
            }
        } catch (const RtAudioError&) {
            // Try the next sound system.
        }
    }
    return 0;
}

bool RtAudioCaptureDevice::start(CaptureFunction capture, QString* errorText) {
    stop();
    capture_ = std::move(capture);
    QStringList failures;
    for (RtAudio::Api api : preferredApis()) {
        try {
            auto rtaudio = std::make_unique<RtAudio>(api);
            rtaudio->showWarnings(false);
            if (rtaudio->getDeviceCount() == 0) {
                continue;
            }
            const unsigned int device = rtaudio->getDefaultInputDevice();
            const RtAudio::DeviceInfo info = rtaudio->getDeviceInfo(device);
            if (!info.probed || info.inputChannels == 0) {
                failures << QStringLiteral("%1: no input device")
                                .arg(QString::fromStdString(RtAudio::getApiName(api)));
                continue;
            }
            RtAudio::StreamParameters parameters;
            parameters.deviceId = device;
            parameters.nChannels = std::min(2u, info.inputChannels);
            RtAudio::StreamOptions options;
            options.flags = RTAUDIO_NONINTERLEAVED | RTAUDIO_MINIMIZE_LATENCY | RTAUDIO_SCHEDULE_REALTIME;
            options.streamName = "Vorlix capture";
            unsigned int frames = static_cast<unsigned int>(blockFrames_);
            openChannels_ = static_cast<int>(parameters.nChannels);
            rtaudio->openStream(nullptr, &parameters, RTAUDIO_FLOAT32, static_cast<unsigned int>(kSampleRate),
                                &frames, &RtAudioCaptureDevice::callback, this, &options,
                                &silentErrorCallback);
            running_.store(true, std::memory_order_release);
            rtaudio->startStream();
            rtaudio_ = std::move(rtaudio);
            return true;
        } catch (const RtAudioError& error) {
            running_.store(false, std::memory_order_release);
            failures << QStringLiteral("%1: %2").arg(QString::fromStdString(RtAudio::getApiName(api)),
                                                     describe(error));
        }
    }
    capture_ = nullptr;
    if (errorText != nullptr) {
        *errorText = failures.isEmpty() ? QStringLiteral("No sound system is available.")
                                        : QStringLiteral("The audio input could not be opened (%1).")
                                              .arg(failures.join(QStringLiteral("; ")));
    }
    return false;
}

void RtAudioCaptureDevice::stop() {
    if (!rtaudio_) {
        return;
    }
    try {
        if (rtaudio_->isStreamRunning()) {
            rtaudio_->stopStream();
        }
        if (rtaudio_->isStreamOpen()) {
            rtaudio_->closeStream();
        }
    } catch (const RtAudioError&) {
        // The server may already have dropped the stream.
    }
    rtaudio_.reset();
    running_.store(false, std::memory_order_release);
    capture_ = nullptr;
}

int RtAudioCaptureDevice::callback(void*, void* input, unsigned int frames, double, unsigned int,
                                   void* self) {
    auto* device = static_cast<RtAudioCaptureDevice*>(self);
    auto* samples = static_cast<const float*>(input);
    const float* channels[2] = {samples, device->openChannels_ > 1 ? samples + frames : samples};
    device->capture_(channels, device->openChannels_, static_cast<int>(frames));
    return 0;
}

std::unique_ptr<AudioDevice> makeSystemOutputDevice(int blockFrames) {
    return std::make_unique<RtAudioOutputDevice>(blockFrames);
}

std::unique_ptr<CaptureDevice> makeSystemCaptureDevice() {
    return std::make_unique<RtAudioCaptureDevice>();
}

} // namespace vorlix::audio
