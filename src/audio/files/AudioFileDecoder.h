#pragma once

#include "audio/files/AudioFile.h"
#include "audio/graph/AudioBuffer.h"
#include "audio/graph/AudioFormat.h"

#include <QString>

#include <memory>

namespace vorlix::audio {

// Sequential decoder of one segment of a file, converted to the standard format (44100 Hz, two
// channels, float). Runs on the file reader thread: it allocates while it warms up, then reuses
// its frames and conversion buffers.
class AudioFileDecoder {
  public:
    virtual ~AudioFileDecoder() = default;
    AudioFileDecoder(const AudioFileDecoder&) = delete;
    AudioFileDecoder& operator=(const AudioFileDecoder&) = delete;

    // startFrame and frameCount are in the file's own frames; frameCount < 0 means to the end of the file.
    static std::unique_ptr<AudioFileDecoder> open(const AudioFile& file, FrameCount startFrame,
                                                  FrameCount frameCount, QString* errorText = nullptr);

    // Writes up to maxFrames converted frames; returns the count written, 0 at the end of the segment,
    // -1 once on a decode error (then 0).
    virtual int read(float* left, float* right, int maxFrames) = 0;
    // What went wrong when read() returned -1.
    const QString& errorText() const { return errorText_; }

  protected:
    AudioFileDecoder() = default;

    QString errorText_;
};

// Converts a buffer of any rate and channel count to the standard format (mono copied to both
// channels at unity gain, stereo kept, more channels downmixed to stereo).
AudioBuffer convertToStandardFormat(const AudioBuffer& buffer);

} // namespace vorlix::audio
