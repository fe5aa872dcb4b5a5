#pragma once

#include "audio/graph/AudioFormat.h"

#include <QList>
#include <QString>

#include <optional>

namespace vorlix {

// Builds a track's loudness summary from the samples of its first channel as they stream in:
// about 200 equal chunks of the file's stated length, each given min(1, 4 × RMS). Holds one
// running sum, whatever the length.
class WaveformAccumulator {
  public:
    static constexpr audio::FrameCount kTargetChunkCount = 200;
    static constexpr float kLoudnessScale = 4.0f;

    // frameCount is the file's stated length; it fixes the chunk size and where the summary ends.
    explicit WaveformAccumulator(audio::FrameCount frameCount);

    audio::FrameCount chunkFrames() const { return chunkFrames_; }
    // Takes the next samples in file order; samples past the stated length are ignored.
    void add(const float* samples, audio::FrameCount count);
    // Every stated frame has arrived; later ones would be ignored.
    bool isComplete() const { return framesAdded_ == frameCount_; }
    // The summary of what was added. When fewer frames than stated arrived, it ends with the chunk
    // of the last frame read, measured over the frames it got.
    QList<float> finish();

  private:
    void closeChunk();

    audio::FrameCount frameCount_;
    audio::FrameCount chunkFrames_;
    audio::FrameCount framesAdded_ = 0;
    audio::FrameCount framesInChunk_ = 0;
    float sumOfSquares_ = 0.0f;
    QList<float> values_;
};

// The loudness summary of an audio file, decoded in pieces at its own rate. None for a file of no
// frames, and for one that cannot be opened or decoded (then one line "Waveform analysis failed: "
// and the reason is logged). Blocks for the whole decode: call it on a worker thread.
std::optional<QList<float>> analyzeWaveformFile(const QString& path);

} // namespace vorlix
