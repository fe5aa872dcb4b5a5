#pragma once

#include "audio/files/AudioFile.h"
#include "audio/graph/AudioFormat.h"

#include <QString>

#include <memory>

namespace vorlix::audio {

// Decodes a whole file in order at its own rate and channel count, as planar float, one decoded
// piece at a time: what AudioFile::readAll() gives, without holding the file in memory. For
// analysis on worker threads; not for the render thread (it allocates while it warms up).
class NativeAudioReader {
  public:
    virtual ~NativeAudioReader() = default;
    NativeAudioReader(const NativeAudioReader&) = delete;
    NativeAudioReader& operator=(const NativeAudioReader&) = delete;

    static std::unique_ptr<NativeAudioReader> open(const AudioFile& file, QString* errorText = nullptr);

    // Decodes the next piece. Returns its frame count, 0 at the end of the file, or -1 on a decode
    // error (then errorText() says why, and every later call returns 0).
    virtual int read() = 0;
    // Channels of the piece last read: the file's count, unless the stream changed it midway.
    virtual int pieceChannelCount() const = 0;
    // Samples of the piece last read; valid until the next read(). index < pieceChannelCount().
    virtual const float* channel(int index) const = 0;
    const QString& errorText() const { return errorText_; }

  protected:
    NativeAudioReader() = default;

    QString errorText_;
};

} // namespace vorlix::audio
