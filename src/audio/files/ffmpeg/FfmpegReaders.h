/*
 * Declares the two FFmpeg readers. FfmpegFileDecoder serves a segment in the standard playback
 * format, and FfmpegNativeReader serves a whole file in its own format. Both are built only
 * through open() and own a StreamDecoder and a SampleConverter.
 */
#pragma once

// The readers the decoding module hands out, on FFmpeg.

#include "audio/files/AudioFileDecoder.h"
#include "audio/files/NativeAudioReader.h"
#include "audio/files/ffmpeg/FfmpegSupport.h"

#include <memory>

namespace vorlix::audio::ffmpeg {

class FfmpegFileDecoder final : public AudioFileDecoder {
  public:
    static std::unique_ptr<AudioFileDecoder> open(const QString& path, FrameCount startFrame,
                                                  FrameCount frameCount, QString* errorText);
    int read(float* left, float* right, int maxFrames) override;

  private:
    // Failed is held until the frames copied before it have been returned, then becomes Finished.
    enum class State { Decoding, Flushed, Failed, Finished };

    // Private so only open(), which checks the stream and segment first, can create one.
    FfmpegFileDecoder() = default;
    bool refill();

    std::unique_ptr<StreamDecoder> stream_;
    std::unique_ptr<SampleConverter> converter_;
    State state_ = State::Decoding;
    // Converted frames not yet handed out: converter output [pendingOffset_, pendingFrames_).
    int pendingOffset_ = 0;
    int pendingFrames_ = 0;
};

class FfmpegNativeReader final : public NativeAudioReader {
  public:
    static std::unique_ptr<NativeAudioReader> open(const QString& path, QString* errorText);
    int read() override;
    int pieceChannelCount() const override;
    const float* channel(int index) const override;

  private:
    // Flushing repeats converter flushes until one yields no frames.
    enum class State { Decoding, Flushing, Finished };

    FfmpegNativeReader() = default;

    std::unique_ptr<StreamDecoder> stream_;
    std::unique_ptr<SampleConverter> converter_;
    State state_ = State::Decoding;
};

// AudioFile::readAll() and convertToStandardFormat() on FFmpeg.
std::optional<AudioBuffer> readAll(const QString& path, QString* errorText);
AudioBuffer convertToStandardFormat(const AudioBuffer& buffer);

} // namespace vorlix::audio::ffmpeg
