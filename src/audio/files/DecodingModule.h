#pragma once

#include "audio/files/AudioFile.h"
#include "audio/files/AudioFileDecoder.h"
#include "audio/files/NativeAudioReader.h"
#include "audio/graph/AudioBuffer.h"

#include <QString>

#include <memory>
#include <optional>

namespace vorlix::audio {

// What probing a file's container and first audio stream finds.
struct ProbedFile {
    double sampleRate = 0.0;
    int channelCount = 0;
    FrameCount frameCount = 0;
    SampleFormat sampleFormat = SampleFormat::Unknown;
};

// The decoders live in a module of their own, loaded on first use: the codec libraries
// behind them are over a hundred shared objects, which a process that decodes nothing yet
// (a window's first frame) should not wait for. AudioFile, AudioFileDecoder,
// NativeAudioReader and convertToStandardFormat() reach it; nothing else needs to.
class DecodingModule {
  public:
    // The loaded module, from any thread; null, with `errorText` set, if it cannot be loaded.
    static DecodingModule* load(QString* errorText);

    virtual std::optional<ProbedFile> probe(const QString& path, QString* errorText) = 0;
    virtual std::optional<AudioBuffer> readAll(const QString& path, QString* errorText) = 0;
    virtual std::unique_ptr<AudioFileDecoder> openDecoder(const QString& path, FrameCount startFrame,
                                                          FrameCount frameCount, QString* errorText) = 0;
    virtual std::unique_ptr<NativeAudioReader> openNativeReader(const QString& path, QString* errorText) = 0;
    virtual AudioBuffer convertToStandardFormat(const AudioBuffer& buffer) = 0;

  protected:
    DecodingModule() = default;
    ~DecodingModule() = default;
};

} // namespace vorlix::audio

// The module's one exported symbol: its DecodingModule, which lives as long as the process.
#define VORLIX_DECODING_MODULE_ENTRY "vorlixDecodingModule"
