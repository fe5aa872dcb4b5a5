/*
 * Reads a whole file at its own sample rate and channel count as float planes. open() sets a
 * full-length segment and a converter at the stream's rate without channel folding. Each read()
 * decodes until the converter holds frames, then exposes them through channel() until the next
 * read. After the stream ends, a flushing state drains the converter, and any error ends reading
 * with -1.
 */
#include "audio/files/ffmpeg/FfmpegReaders.h"

#include <cmath>

namespace vorlix::audio::ffmpeg {

std::unique_ptr<NativeAudioReader> FfmpegNativeReader::open(const QString& path, QString* errorText) {
    auto stream = StreamDecoder::open(path, true, errorText);
    if (!stream || !stream->setSegment(0, -1, errorText)) {
        return nullptr;
    }
    std::unique_ptr<FfmpegNativeReader> reader(new FfmpegNativeReader());
    const auto sampleRate = static_cast<int>(std::lrint(stream->info().sampleRate));
    reader->stream_ = std::move(stream);
    // Same rate as the stream and no fold to standard channels, so only the sample format changes.
    reader->converter_ = std::make_unique<SampleConverter>(sampleRate, false);
    return reader;
}

// Returns the number of frames now in the converter, 0 once finished, or -1 on the first error.
// Errors move straight to Finished, so later calls return 0.
int FfmpegNativeReader::read() {
    const QString conversionError = QStringLiteral("The file “%1” could not be converted to float samples.");
    // The same steps as AudioFile::readAll(), so both give the same samples.
    while (state_ == State::Decoding) {
        FramePiece piece;
        const auto status = stream_->next(&piece);
        if (status == StreamDecoder::Status::Error) {
            errorText_ = stream_->errorText();
            state_ = State::Finished;
            return -1;
        }
        if (status == StreamDecoder::Status::End) {
            state_ = State::Flushing;
            break;
        }
        if (!converter_->convert(*piece.frame, piece.offset, piece.count)) {
            errorText_ = conversionError.arg(stream_->fileName());
            state_ = State::Finished;
            return -1;
        }
        // Pieces that convert to no frames yet are skipped by looping on.
        if (converter_->frameCount() > 0) {
            return converter_->frameCount();
        }
    }
    if (state_ == State::Flushing) {
        // The resampler holds back its last frames until told that the input has ended.
        if (!converter_->flush()) {
            errorText_ = conversionError.arg(stream_->fileName());
            state_ = State::Finished;
            return -1;
        }
        if (converter_->frameCount() > 0) {
            return converter_->frameCount();
        }
        // Only a flush that yields nothing ends the stream; a productive flush is repeated on the
        // next call.
        state_ = State::Finished;
    }
    return 0;
}

int FfmpegNativeReader::pieceChannelCount() const {
    return converter_->outputChannelCount();
}

// In passthrough this points into the decoded frame, otherwise into converter storage; either way
// it is only valid until the next read().
const float* FfmpegNativeReader::channel(int index) const {
    return converter_->channel(index);
}

} // namespace vorlix::audio::ffmpeg
