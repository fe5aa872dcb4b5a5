#include "audio/devices/PulseSourceCaptureDevice.h"

#include "audio/graph/AudioFormat.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace vorlix::audio {

PulseSourceCaptureDevice::PulseSourceCaptureDevice(QString sourceName, int blockFrames)
    : sourceName_(std::move(sourceName)), blockFrames_(std::clamp(blockFrames, 64, 16384)) {}

PulseSourceCaptureDevice::~PulseSourceCaptureDevice() {
    stop();
}

bool PulseSourceCaptureDevice::start(CaptureFunction capture, QString* errorText) {
    if (stream_ != nullptr) {
        return true;
    }
    const pa_sample_spec format{PA_SAMPLE_FLOAT32NE, static_cast<std::uint32_t>(kSampleRate), 2};
    const auto blockBytes = static_cast<std::uint32_t>(blockFrames_) * 2u * sizeof(float);
    pa_buffer_attr attributes;
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.tlength = static_cast<std::uint32_t>(-1);
    attributes.prebuf = static_cast<std::uint32_t>(-1);
    attributes.minreq = static_cast<std::uint32_t>(-1);
    // The server hands over one block at a time instead of its default of about 2 s.
    attributes.fragsize = blockBytes;

    const QByteArray source = sourceName_.toUtf8();
    int error = 0;
    pa_simple* stream =
        pa_simple_new(nullptr, "Vorlix", PA_STREAM_RECORD, source.isEmpty() ? nullptr : source.constData(),
                      "System audio capture", &format, nullptr, &attributes, &error);
    if (stream == nullptr) {
        if (errorText != nullptr) {
            *errorText = QString::fromUtf8(pa_strerror(error));
        }
        return false;
    }
    stream_ = stream;
    capture_ = std::move(capture);
    stopRequested_.store(false, std::memory_order_release);
    running_.store(true, std::memory_order_release);
    reader_ = std::thread([this] { readLoop(); });
    return true;
}

void PulseSourceCaptureDevice::stop() {
    if (stream_ == nullptr) {
        return;
    }
    stopRequested_.store(true, std::memory_order_release);
    // The reader is at most one block away from seeing the request.
    reader_.join();
    pa_simple_free(stream_);
    stream_ = nullptr;
    capture_ = nullptr;
    running_.store(false, std::memory_order_release);
}

void PulseSourceCaptureDevice::readLoop() {
    const auto frames = static_cast<std::size_t>(blockFrames_);
    std::vector<float> interleaved(frames * 2);
    std::vector<float> left(frames);
    std::vector<float> right(frames);
    const float* const channels[2] = {left.data(), right.data()};
    while (!stopRequested_.load(std::memory_order_acquire)) {
        int error = 0;
        if (pa_simple_read(stream_, interleaved.data(), interleaved.size() * sizeof(float), &error) < 0) {
            // The server went away or dropped the stream; nothing more will come.
            running_.store(false, std::memory_order_release);
            return;
        }
        for (std::size_t i = 0; i < frames; ++i) {
            left[i] = interleaved[2 * i];
            right[i] = interleaved[2 * i + 1];
        }
        capture_(channels, 2, blockFrames_);
    }
}

} // namespace vorlix::audio
