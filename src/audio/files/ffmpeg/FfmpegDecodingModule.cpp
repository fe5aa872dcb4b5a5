/*
 * Implements DecodingModule on FFmpeg-backed readers and exports it through the C entry point that
 * the loader looks up by name. Most methods forward to StreamDecoder, FfmpegFileDecoder,
 * FfmpegNativeReader or the ffmpeg converter. readAll() decodes a whole file by pulling pieces
 * from a StreamDecoder and converting each to float through SampleConverter. It appends the
 * results into one AudioBuffer that grows as needed, then flushes the converter and trims the
 * buffer.
 */
#include "audio/files/DecodingModule.h"
#include "audio/files/ffmpeg/FfmpegReaders.h"

#include <algorithm>
#include <cmath>

namespace vorlix::audio::ffmpeg {

namespace {

class FfmpegDecodingModule final : public DecodingModule {
  public:
    std::optional<ProbedFile> probe(const QString& path, QString* errorText) override {
        // Probing only opens the stream and reads its info; no segment is set and no frame is
        // decoded.
        const auto stream = StreamDecoder::open(path, false, errorText);
        if (!stream) {
            return std::nullopt;
        }
        const StreamInfo& info = stream->info();
        return ProbedFile{info.sampleRate, info.channelCount, info.frameCount, info.sampleFormat};
    }
    std::optional<AudioBuffer> readAll(const QString& path, QString* errorText) override {
        return ffmpeg::readAll(path, errorText);
    }
    std::unique_ptr<AudioFileDecoder> openDecoder(const QString& path, FrameCount startFrame,
                                                  FrameCount frameCount, QString* errorText) override {
        return FfmpegFileDecoder::open(path, startFrame, frameCount, errorText);
    }
    std::unique_ptr<NativeAudioReader> openNativeReader(const QString& path, QString* errorText) override {
        return FfmpegNativeReader::open(path, errorText);
    }
    AudioBuffer convertToStandardFormat(const AudioBuffer& buffer) override {
        return ffmpeg::convertToStandardFormat(buffer);
    }
};

} // namespace

std::optional<AudioBuffer> readAll(const QString& path, QString* errorText) {
    const auto stream = StreamDecoder::open(path, true, errorText);
    // Start frame 0 with length -1 selects the stream from its start to its end.
    if (!stream || !stream->setSegment(0, -1, errorText)) {
        return std::nullopt;
    }
    const StreamInfo& info = stream->info();
    SampleConverter converter(static_cast<int>(std::lrint(info.sampleRate)), false);
    // Room for the stated length plus a codec frame or two, so a typical file never regrows.
    // A header may claim any length: start from at most ten minutes and grow with what arrives.
    const auto tenMinutes = static_cast<FrameCount>(info.sampleRate * 600.0);
    // Example: at 44100 Hz, tenMinutes is 26,460,000. A stated length of 3,000,000 allocates
    // 3,008,192 frames, while a header claiming more is held to 26,468,192.
    AudioBuffer buffer(info.channelCount, std::min(info.frameCount, tenMinutes) + 8192, info.sampleRate);
    FrameCount written = 0;
    auto append = [&] {
        const int count = converter.frameCount();
        // Growth at least doubles the buffer, so regrowth stays rare. Example: 3,008,192 frames
        // with 3,007,000 written and 2048 arriving resizes to 6,016,384.
        if (written + count > buffer.frameCount()) {
            buffer.resize(std::max(written + count, 2 * buffer.frameCount()));
        }
        // A stream may change its channel count midway; keep the count the file opened with.
        const int channels = std::min(buffer.channelCount(), converter.outputChannelCount());
        for (int channel = 0; channel < channels; ++channel) {
            std::copy_n(converter.channel(channel), count, buffer.channel(channel) + written);
        }
        written += count;
    };
    // Built once before the loop; it is used both for a failed conversion and for a failed flush.
    const QString conversionError =
        QStringLiteral("The file “%1” could not be converted to float samples.").arg(stream->fileName());
    while (true) {
        FramePiece piece;
        const auto status = stream->next(&piece);
        // An error discards everything decoded so far; nothing partial is returned.
        if (status == StreamDecoder::Status::Error) {
            if (errorText) {
                *errorText = stream->errorText();
            }
            return std::nullopt;
        }
        if (status == StreamDecoder::Status::End) {
            break;
        }
        // Only the piece's `count` frames from `offset` within the decoded frame are converted.
        if (!converter.convert(*piece.frame, piece.offset, piece.count)) {
            if (errorText) {
                *errorText = conversionError;
            }
            return std::nullopt;
        }
        append();
    }
    // The converter may still hold frames after the last piece. Flushing repeats until it yields
    // none, and the final zero-count append changes nothing.
    do {
        if (!converter.flush()) {
            if (errorText) {
                *errorText = conversionError;
            }
            return std::nullopt;
        }
        append();
    } while (converter.frameCount() > 0);
    // Trims the spare capacity, leaving exactly the frames written.
    buffer.resize(written);
    return buffer;
}

} // namespace vorlix::audio::ffmpeg

// C linkage and default visibility keep this symbol's name findable by dlsym. The static instance
// lives until the process ends, which the loader relies on since it never closes the module.
extern "C" __attribute__((visibility("default"))) vorlix::audio::DecodingModule* vorlixDecodingModule() {
    static vorlix::audio::ffmpeg::FfmpegDecodingModule module;
    return &module;
}
