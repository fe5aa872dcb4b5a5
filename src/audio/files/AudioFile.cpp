/*
 * Creates AudioFile objects from the decoding module's probe and hands whole-file decoding to that
 * module by path. Both calls go through DecodingModule::load(), so when the module is missing,
 * open() returns nullptr and readAll() returns nullopt.
 */
#include "audio/files/AudioFile.h"

#include "audio/files/DecodingModule.h"

namespace vorlix::audio {

std::shared_ptr<AudioFile> AudioFile::open(const QString& path, QString* errorText) {
    DecodingModule* decoding = DecodingModule::load(errorText);
    const auto probed = decoding != nullptr ? decoding->probe(path, errorText) : std::nullopt;
    if (!probed) {
        return nullptr;
    }
    // A plain new is used because std::make_shared cannot reach the private constructor.
    std::shared_ptr<AudioFile> file(new AudioFile());
    file->path_ = path;
    file->sampleRate_ = probed->sampleRate;
    file->channelCount_ = probed->channelCount;
    file->frameCount_ = probed->frameCount;
    file->sampleFormat_ = probed->sampleFormat;
    return file;
}

std::optional<AudioBuffer> AudioFile::readAll(QString* errorText) const {
    DecodingModule* decoding = DecodingModule::load(errorText);
    return decoding != nullptr ? decoding->readAll(path_, errorText) : std::nullopt;
}

} // namespace vorlix::audio
