/*
 * Streams a decoded file's first channel into an accumulator that turns each fixed-size chunk of
 * frames into one capped RMS value. analyzeWaveformFile opens the file and reads until the stated
 * length is reached or the decoder runs dry. It then returns the accumulator's summary.
 */
#include "Vorlix/library/WaveformAnalysis.h"

#include "Vorlix/library/DownloadsFolder.h"
#include "Vorlix/library/LibraryLogging.h"
#include "audio/files/AudioFile.h"
#include "audio/files/NativeAudioReader.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace vorlix {

WaveformAccumulator::WaveformAccumulator(audio::FrameCount frameCount)
    : frameCount_(std::max<audio::FrameCount>(0, frameCount)),
      chunkFrames_(std::max<audio::FrameCount>(1, frameCount_ / kTargetChunkCount)) {
    values_.reserve(static_cast<qsizetype>(std::min<audio::FrameCount>(frameCount_, 3 * kTargetChunkCount)));
}

void WaveformAccumulator::add(const float* samples, audio::FrameCount count) {
    // framesAdded_ never passes frameCount_, so this never goes negative. Once the accumulator is
    // complete, count becomes 0 and nothing is added.
    count = std::min(count, frameCount_ - framesAdded_);
    audio::FrameCount offset = 0;
    while (offset < count) {
        const audio::FrameCount take = std::min(count - offset, chunkFrames_ - framesInChunk_);
        // In order and in single precision, so the summary does not depend on how the file was cut.
        float sum = sumOfSquares_;
        for (audio::FrameCount index = offset; index < offset + take; ++index) {
            sum += samples[index] * samples[index];
        }
        sumOfSquares_ = sum;
        framesInChunk_ += take;
        offset += take;
        if (framesInChunk_ == chunkFrames_) {
            closeChunk();
        }
    }
    framesAdded_ += count;
}

void WaveformAccumulator::closeChunk() {
    // framesInChunk_ is at least 1 here, from a full chunk or from finish's check, so there is no
    // division by zero. An RMS of 0.3 scales to 1.2 and is capped at 1.
    const float rms = std::sqrt(sumOfSquares_ / static_cast<float>(framesInChunk_));
    values_.append(std::min(1.0f, rms * kLoudnessScale));
    sumOfSquares_ = 0.0f;
    framesInChunk_ = 0;
}

QList<float> WaveformAccumulator::finish() {
    if (framesInChunk_ > 0) {
        closeChunk();
    }
    return std::exchange(values_, {});
}

std::optional<QList<float>> analyzeWaveformFile(const QString& path) {
    auto fail = [](const QString& reason) -> std::optional<QList<float>> {
        qCWarning(vorlixLibrary).noquote() << QStringLiteral("Waveform analysis failed: ") + reason;
        return std::nullopt;
    };
    QString errorText;
    const auto file = openTrackFile(path, &errorText);
    if (!file) {
        return fail(errorText);
    }
    const audio::FrameCount frameCount = file->frameCount();
    // An empty file is not an error, so nothing is logged.
    if (frameCount <= 0) {
        return std::nullopt;
    }
    const auto reader = audio::NativeAudioReader::open(*file, &errorText);
    if (!reader) {
        return fail(errorText);
    }
    WaveformAccumulator accumulator(frameCount);
    while (true) {
        const int frames = reader->read();
        if (frames < 0) {
            return fail(reader->errorText());
        }
        if (frames == 0) {
            break;
        }
        // Only the first channel is summed; any other channels are ignored.
        accumulator.add(reader->channel(0), frames);
        if (accumulator.isComplete()) {
            break;
        }
    }
    QList<float> values = accumulator.finish();
    // A stated length with nothing behind it gives no summary, like an empty file.
    if (values.isEmpty()) {
        return std::nullopt;
    }
    return values;
}

} // namespace vorlix
