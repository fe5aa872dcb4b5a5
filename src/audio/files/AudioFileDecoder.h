#pragma once

#include "audio/files/AudioFile.h"
#include "audio/graph/AudioBuffer.h"
#include "audio/graph/AudioFormat.h"

#include <QString>

#include <memory>

namespace vorlix::audio {

namespace ffmpeg {
class StreamDecoder;
class SampleConverter;
} // namespace ffmpeg

// Sequential decoder of one segment of a file, converted to the standard format (44100 Hz, two
// channels, float). Runs on the file reader thread: it allocates while it warms up, then reuses
// its frames and conversion buffers.
class AudioFileDecoder {
  public:
    ~AudioFileDecoder();
    AudioFileDecoder(const AudioFileDecoder&) = delete;
    AudioFileDecoder& operator=(const AudioFileDecoder&) = delete;

    // startFrame and frameCount are in the file's own frames; frameCount < 0 means to the end of the file.
    static std::unique_ptr<AudioFileDecoder> open(const AudioFile& file, FrameCount startFrame,
                                                  FrameCount frameCount, QString* errorText = nullptr);

    // Writes up to maxFrames converted frames; returns the count written, 0 at the end of the segment,
    // -1 once on a decode error (then 0).
    int read(float* left, float* right, int maxFrames);
    // What went wrong when read() returned -1.
    const QString& errorText() const { return errorText_; }

  private:
    enum class State { Decoding, Flushed, Failed, Finished };

    AudioFileDecoder();
    bool refill();

    std::unique_ptr<ffmpeg::StreamDecoder> stream_;
    std::unique_ptr<ffmpeg::SampleConverter> converter_;
    State state_ = State::Decoding;
    // Converted frames not yet handed out: converter output [pendingOffset_, pendingFrames_).
    int pendingOffset_ = 0;
    int pendingFrames_ = 0;
    QString errorText_;
};

// Converts a buffer of any rate and channel count to the standard format (mono copied to both
// channels at unity gain, stereo kept, more channels downmixed to stereo).
AudioBuffer convertToStandardFormat(const AudioBuffer& buffer);

} // namespace vorlix::audio
