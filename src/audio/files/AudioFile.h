#pragma once

#include "audio/graph/AudioBuffer.h"
#include "audio/graph/AudioFormat.h"

#include <QString>

#include <memory>
#include <optional>

namespace vorlix::audio {

// How the file stores its samples (or, for compressed formats, how its decoder delivers them).
enum class SampleFormat { Unknown, Int16, Int24, Int32, Float32, Float64, Other };

// An audio file opened for reading: probed once, immutable afterwards, safe to share between threads.
// Every reader (readAll, AudioFileDecoder) opens the file anew, so none of them shares decoder state.
class AudioFile {
  public:
    // Probes the container and its first audio stream; decodes no audio. Returns nullptr and a
    // human-readable error text on failure.
    static std::shared_ptr<AudioFile> open(const QString& path, QString* errorText = nullptr);

    const QString& path() const { return path_; }
    double sampleRate() const { return sampleRate_; }
    int channelCount() const { return channelCount_; }
    // Length in the file's own frames: exact where the container states it (WAV, AIFF, FLAC, MP4, Ogg,
    // MP3 with a LAME Info header, whose encoder delay and end padding are taken off as decoding takes
    // them off), otherwise from its duration, up to a codec frame off.
    FrameCount frameCount() const { return frameCount_; }
    SampleFormat sampleFormat() const { return sampleFormat_; }
    double duration() const {
        return sampleRate_ > 0.0 ? static_cast<double>(frameCount_) / sampleRate_ : 0.0;
    }

    // Decodes the whole file at its own rate and channel count (e.g. for a short voice clip).
    std::optional<AudioBuffer> readAll(QString* errorText = nullptr) const;

  private:
    AudioFile() = default;

    QString path_;
    double sampleRate_ = 0.0;
    int channelCount_ = 0;
    FrameCount frameCount_ = 0;
    SampleFormat sampleFormat_ = SampleFormat::Unknown;
};

} // namespace vorlix::audio
