/*
 * Converts a planar float buffer to another sample rate through ffmpeg's SampleConverter. The
 * input is fed in chunks of 16384 frames, and each chunk's output is appended to a result that
 * grows as needed. The converter's held-back frames are then flushed into the result. Both rates
 * are rounded to whole hertz before they are compared or passed on. A failed conversion anywhere
 * gives an empty buffer at the target rate, never a partial one.
 */
#include "audio/BufferResampling.h"

#include "audio/FfmpegSupport.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <cmath>
#include <vector>

namespace vorlix::audio {

AudioBuffer resampleBuffer(const AudioBuffer& buffer, double targetRate) {
    const int channels = buffer.channelCount();
    // Rounded to whole hertz, so rates of 44100.4 and 44100 count as equal below.
    const auto inputRate = static_cast<int>(std::lrint(buffer.sampleRate()));
    const auto outputRate = static_cast<int>(std::lrint(targetRate));
    if (channels <= 0 || inputRate <= 0 || outputRate <= 0 || buffer.frameCount() == 0) {
        return AudioBuffer(std::max(channels, 0), 0, targetRate);
    }
    if (inputRate == outputRate) {
        // The copy keeps the buffer's own sampleRate(), not targetRate, even when the two differed
        // by a fraction of a hertz.
        return buffer;
    }
    ffmpeg::silenceLogging();
    ffmpeg::SampleConverter converter(outputRate, false);
    AVChannelLayout layout{};
    av_channel_layout_default(&layout, channels);
    // The size the output should come to, e.g. 44100 frames from 44100 Hz to 48000 Hz gives 48000;
    // the 64 frames added below are slack, and append() grows the buffer if even that is too
    // little.
    const auto expected = static_cast<FrameCount>(
        std::ceil(static_cast<double>(buffer.frameCount()) * targetRate / buffer.sampleRate()));
    AudioBuffer result(channels, expected + 64, targetRate);
    FrameCount written = 0;
    // Copies whatever the converter just produced to the end of the result, channel by channel,
    // and advances `written`.
    auto append = [&] {
        const int count = converter.frameCount();
        if (written + count > result.frameCount()) {
            result.resize(written + count);
        }
        for (int channel = 0; channel < channels; ++channel) {
            std::copy_n(converter.channel(channel), count, result.channel(channel) + written);
        }
        written += count;
    };
    static constexpr FrameCount kChunkFrames = 16384;
    std::vector<const std::uint8_t*> planes(static_cast<std::size_t>(channels));
    bool converted = true;
    for (FrameCount offset = 0; converted && offset < buffer.frameCount(); offset += kChunkFrames) {
        for (int channel = 0; channel < channels; ++channel) {
            // Each plane points `offset` frames into its channel; the converter takes byte
            // pointers, and FLTP tells it that they are planar floats.
            planes[static_cast<std::size_t>(channel)] =
                reinterpret_cast<const std::uint8_t*>(buffer.channel(channel) + offset);
        }
        // The last chunk is the remainder, e.g. 40000 frames go in as 16384, 16384 and 7232.
        const auto count = static_cast<int>(std::min(kChunkFrames, buffer.frameCount() - offset));
        converted = converter.convert(planes.data(), AV_SAMPLE_FMT_FLTP, inputRate, layout, count);
        if (converted) {
            append();
        }
    }
    // The resampler holds back its last frames until told that the input has ended.
    while (converted) {
        converted = converter.flush();
        if (!converted || converter.frameCount() == 0) {
            break;
        }
        append();
    }
    // The layout is freed before either return below.
    av_channel_layout_uninit(&layout);
    if (!converted) {
        return AudioBuffer(channels, 0, targetRate);
    }
    // Drops the unused slack, so the result holds exactly the frames produced.
    result.resize(written);
    return result;
}

} // namespace vorlix::audio
