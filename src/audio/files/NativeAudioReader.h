#pragma once

#include "audio/files/AudioFile.h"
#include "audio/graph/AudioFormat.h"

#include <QString>

#include <memory>

namespace vorlix::audio {

namespace ffmpeg {
class StreamDecoder;
class SampleConverter;
} // namespace ffmpeg

// Decodes a whole file in order at its own rate and channel count, as planar float, one decoded
// piece at a time: what AudioFile::readAll() gives, without holding the file in memory. For
// analysis on worker threads; not for the render thread (it allocates while it warms up).
class NativeAudioReader {
  public:
    ~NativeAudioReader();
    NativeAudioReader(const NativeAudioReader&) = delete;
    NativeAudioReader& operator=(const NativeAudioReader&) = delete;

    static std::unique_ptr<NativeAudioReader> open(const AudioFile& file, QString* errorText = nullptr);

    // Decodes the next piece. Returns its frame count, 0 at the end of the file, or -1 on a decode
    // error (then errorText() says why, and every later call returns 0).
    int read();
    // Channels of the piece last read: the file's count, unless the stream changed it midway.
    int pieceChannelCount() const;
    // Samples of the piece last read; valid until the next read(). index < pieceChannelCount().
    const float* channel(int index) const;
    const QString& errorText() const { return errorText_; }

  private:
    enum class State { Decoding, Flushing, Finished };

    NativeAudioReader();

    std::unique_ptr<ffmpeg::StreamDecoder> stream_;
    std::unique_ptr<ffmpeg::SampleConverter> converter_;
    State state_ = State::Decoding;
    QString errorText_;
};

} // namespace vorlix::audio
