#include "audio/files/AudioFile.h"

#include "audio/files/FfmpegSupport.h"

#include <algorithm>
#include <cmath>

namespace vorlix::audio {

std::shared_ptr<AudioFile> AudioFile::open(const QString& path, QString* errorText) {
    const auto stream = ffmpeg::StreamDecoder::open(path, false, errorText);
    if (!stream) {
        return nullptr;
    }
    std::shared_ptr<AudioFile> file(new AudioFile());
    const ffmpeg::StreamInfo& info = stream->info();
    file->path_ = path;
    file->sampleRate_ = info.sampleRate;
    file->channelCount_ = info.channelCount;
    file->frameCount_ = info.frameCount;
    file->sampleFormat_ = info.sampleFormat;
    return file;
}

std::optional<AudioBuffer> AudioFile::readAll(QString* errorText) const {
    const auto stream = ffmpeg::StreamDecoder::open(path_, true, errorText);
    if (!stream || !stream->setSegment(0, -1, errorText)) {
        return std::nullopt;
    }
    const ffmpeg::StreamInfo& info = stream->info();
    ffmpeg::SampleConverter converter(static_cast<int>(std::lrint(info.sampleRate)), false);
    // Room for the stated length plus a codec frame or two, so a typical file never regrows.
    // A header may claim any length: start from at most ten minutes and grow with what arrives.
    const auto tenMinutes = static_cast<FrameCount>(info.sampleRate * 600.0);
    AudioBuffer buffer(info.channelCount, std::min(info.frameCount, tenMinutes) + 8192, info.sampleRate);
    FrameCount written = 0;
    auto append = [&] {
        const int count = converter.frameCount();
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
    const QString conversionError =
        QStringLiteral("The file “%1” could not be converted to float samples.").arg(stream->fileName());
    while (true) {
        ffmpeg::FramePiece piece;
        const auto status = stream->next(&piece);
        if (status == ffmpeg::StreamDecoder::Status::Error) {
            if (errorText) {
                *errorText = stream->errorText();
            }
            return std::nullopt;
        }
        if (status == ffmpeg::StreamDecoder::Status::End) {
            break;
        }
        if (!converter.convert(*piece.frame, piece.offset, piece.count)) {
            if (errorText) {
                *errorText = conversionError;
            }
            return std::nullopt;
        }
        append();
    }
    do {
        if (!converter.flush()) {
            if (errorText) {
                *errorText = conversionError;
            }
            return std::nullopt;
        }
        append();
    } while (converter.frameCount() > 0);
    buffer.resize(written);
    return buffer;
}

} // namespace vorlix::audio
