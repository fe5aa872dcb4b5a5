/*
 * Turns a segment of a file into the fixed playback format. FfmpegFileDecoder pulls frame pieces
 * from a StreamDecoder and pushes them through a SampleConverter set to kSampleRate with standard
 * channels. It then copies the converter's planes out to left and right in pieces of whatever size
 * read() asks for. A small state machine runs decoding, then repeated resampler flushes, then
 * finishes, and holds a failure back until the frames already copied have been returned.
 * convertToStandardFormat does the same conversion on an in-memory AudioBuffer, in fixed chunks
 * followed by a flush loop.
 */
#include "audio/files/ffmpeg/FfmpegReaders.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <cmath>

namespace vorlix::audio::ffmpeg {

// Opens the file with its codec and narrows decoding to the requested segment before any
// conversion is set up. Either step failing returns null, with the message left in errorText by
// StreamDecoder.
std::unique_ptr<AudioFileDecoder> FfmpegFileDecoder::open(const QString& path, FrameCount startFrame,
                                                          FrameCount frameCount, QString* errorText) {
    auto stream = StreamDecoder::open(path, true, errorText);
    if (!stream || !stream->setSegment(startFrame, frameCount, errorText)) {
        return nullptr;
    }
    std::unique_ptr<FfmpegFileDecoder> decoder(new FfmpegFileDecoder());
    decoder->stream_ = std::move(stream);
    // The output is fixed at kSampleRate and the standard channel count, whatever the file holds.
    decoder->converter_ = std::make_unique<SampleConverter>(static_cast<int>(kSampleRate), true);
    return decoder;
}

// Fills up to maxFrames per channel, refilling whenever the pending window runs out, and returns
// the count written; 0 means the segment is done. A failure is reported as -1 exactly once, after
// which the state is Finished and later calls return 0.
int FfmpegFileDecoder::read(float* left, float* right, int maxFrames) {
    // A failure hit during an earlier call that had already written frames is reported here, so
    // those frames were still delivered.
    if (state_ == State::Failed) {
        state_ = State::Finished;
        return -1;
    }
    int written = 0;
    while (written < maxFrames) {
        const int available = pendingFrames_ - pendingOffset_;
        if (available > 0) {
            const int count = std::min(available, maxFrames - written);
            std::copy_n(converter_->channel(0) + pendingOffset_, count, left + written);
            std::copy_n(converter_->channel(1) + pendingOffset_, count, right + written);
            pendingOffset_ += count;
            written += count;
        } else if (!refill()) {
            break;
        }
    }
    // Frames written before a failure are returned first; the -1 waits for the next call.
    if (written == 0 && state_ == State::Failed) {
        state_ = State::Finished;
        return -1;
    }
    return written;
}

// Resets the pending window to the converter's next batch. It returns true even when the batch
// holds no frames, because the resampler may keep a whole input piece, so read() just loops. False
// means finished or failed.
bool FfmpegFileDecoder::refill() {
    pendingOffset_ = 0;
    pendingFrames_ = 0;
    bool converted = false;
    if (state_ == State::Decoding) {
        FramePiece piece;
        switch (stream_->next(&piece)) {
        case StreamDecoder::Status::Frame:
            converted = converter_->convert(*piece.frame, piece.offset, piece.count);
            break;
        case StreamDecoder::Status::End:
            // The resampler holds back its last frames until told that the input has ended.
            state_ = State::Flushed;
            converted = converter_->flush();
            break;
        case StreamDecoder::Status::Error:
            errorText_ = stream_->errorText();
            state_ = State::Failed;
            return false;
        }
    } else if (state_ == State::Flushed) {
        converted = converter_->flush();
        if (converted && converter_->frameCount() == 0) {
            state_ = State::Finished;
            return false;
        }
    } else {
        // Failed and Finished produce nothing more.
        return false;
    }
    // Reached when convert or flush failed; the stream's own errors returned above.
    if (!converted) {
        errorText_ = QStringLiteral("The file “%1” could not be converted to the playback format.")
                         .arg(stream_->fileName());
        state_ = State::Failed;
        return false;
    }
    pendingFrames_ = converter_->frameCount();
    return true;
}

// Returns the buffer unchanged when it is already in the standard format. It returns an empty
// standard buffer when there are no channels, no rate or no frames.
AudioBuffer convertToStandardFormat(const AudioBuffer& buffer) {
    if (buffer.isStandardFormat()) {
        return buffer;
    }
    const int channels = buffer.channelCount();
    // The rate is rounded for the resampler, e.g. 44099.6 becomes 44100.
    const auto sampleRate = static_cast<int>(std::lrint(buffer.sampleRate()));
    if (channels <= 0 || sampleRate <= 0 || buffer.frameCount() == 0) {
        return AudioBuffer(kChannelCount, 0);
    }
    silenceLogging();
    SampleConverter converter(static_cast<int>(kSampleRate), true);
    AVChannelLayout layout{};
    // The buffer carries no channel order, so the default layout for its count is used.
    av_channel_layout_default(&layout, channels);
    const auto expected = static_cast<FrameCount>(
        std::ceil(static_cast<double>(buffer.frameCount()) * kSampleRate / buffer.sampleRate()));
    // Reserves the expected length plus 64 frames of slack: 1000 frames at half the target rate
    // reserve 2064. append() grows the result if more arrives, and the last resize trims it to
    // what was written.
    AudioBuffer result(kChannelCount, expected + 64);
    FrameCount written = 0;
    auto append = [&] {
        const int count = converter.frameCount();
        if (written + count > result.frameCount()) {
            result.resize(written + count);
        }
        for (int channel = 0; channel < kChannelCount; ++channel) {
            std::copy_n(converter.channel(channel), count, result.channel(channel) + written);
        }
        written += count;
    };
    static constexpr FrameCount kChunkFrames = 16384;
    std::vector<const std::uint8_t*> planes(static_cast<std::size_t>(channels));
    bool converted = true;
    // Each chunk's planes point into the source channels at the chunk offset and are read as
    // planar float.
    for (FrameCount offset = 0; converted && offset < buffer.frameCount(); offset += kChunkFrames) {
        for (int channel = 0; channel < channels; ++channel) {
            planes[static_cast<std::size_t>(channel)] =
                reinterpret_cast<const std::uint8_t*>(buffer.channel(channel) + offset);
        }
        // The last chunk is shorter: 40000 frames give chunks of 16384, 16384 and 7232.
        const auto count = static_cast<int>(std::min(kChunkFrames, buffer.frameCount() - offset));
        converted = converter.convert(planes.data(), AV_SAMPLE_FMT_FLTP, sampleRate, layout, count);
        if (converted) {
            append();
        }
    }
    // A passthrough converter reports zero frames on its first flush, ending this loop at once.
    while (converted && converter.flush() && converter.frameCount() > 0) {
        append();
    }
    av_channel_layout_uninit(&layout);
    result.resize(written);
    return result;
}

} // namespace vorlix::audio::ffmpeg
