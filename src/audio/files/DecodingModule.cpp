/*
 * Loads the decoder module at most once per process with dlopen. It tries a copy beside the
 * running executable before the build path, then keeps the resulting DecodingModule in a
 * function-local static. The static open methods and convertToStandardFormat() below send all
 * decoding and conversion through that module. When the module is absent they return null or an
 * empty buffer.
 */
#include "audio/files/DecodingModule.h"

#include <dlfcn.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace vorlix::audio {

namespace {

// The result of the single load attempt: the module, or the reason none could be used.
struct LoadedModule {
    DecodingModule* module = nullptr;
    QString errorText;
};

// Beside the program first (a desk copied elsewhere with its module), then where the
// build put it.
std::vector<std::string> modulePaths() {
    std::vector<std::string> paths;
    std::error_code error;
    // /proc/self/exe is the Linux symlink to the running program; if it cannot be read, only the
    // build path is tried.
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        paths.push_back((program.parent_path() / VORLIX_DECODING_MODULE_NAME).string());
    }
    paths.emplace_back(VORLIX_DECODING_MODULE_PATH);
    return paths;
}

LoadedModule loadModule() {
    LoadedModule loaded;
    QString reasons;
    for (const std::string& path : modulePaths()) {
        if (!std::filesystem::exists(path)) {
            continue;
        }
        // Never closed: decoders it made may be in use until the process ends.
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        // Each failure overwrites `reasons`, so the final error text reports only the last path
        // that failed.
        if (handle == nullptr) {
            reasons = QString::fromLocal8Bit(dlerror());
            continue;
        }
        using Entry = DecodingModule* (*)();
        // The entry function is looked up by the exported name; a missing symbol leaves `entry`
        // null.
        const auto entry = reinterpret_cast<Entry>(dlsym(handle, VORLIX_DECODING_MODULE_ENTRY));
        // A missing symbol, or an entry that returns null, moves on to the next path and leaves
        // that path as the reason.
        if (entry != nullptr && (loaded.module = entry()) != nullptr) {
            return loaded;
        }
        reasons = QStringLiteral("%1 has no decoders").arg(QString::fromStdString(path));
    }
    loaded.errorText = QStringLiteral("The audio decoders could not be loaded (%1).")
                           .arg(reasons.isEmpty() ? QStringLiteral("their module was not found") : reasons);
    return loaded;
}

} // namespace

DecodingModule* DecodingModule::load(QString* errorText) {
    // A function-local static is initialised exactly once, even with callers on several threads,
    // and the later ones wait. A failed load is kept and never retried.
    static const LoadedModule loaded = loadModule();
    if (loaded.module == nullptr && errorText != nullptr) {
        *errorText = loaded.errorText;
    }
    return loaded.module;
}

} // namespace vorlix::audio

namespace vorlix::audio {

std::unique_ptr<AudioFileDecoder> AudioFileDecoder::open(const AudioFile& file, FrameCount startFrame,
                                                         FrameCount frameCount, QString* errorText) {
    DecodingModule* decoding = DecodingModule::load(errorText);
    return decoding != nullptr ? decoding->openDecoder(file.path(), startFrame, frameCount, errorText)
                               : nullptr;
}

std::unique_ptr<NativeAudioReader> NativeAudioReader::open(const AudioFile& file, QString* errorText) {
    DecodingModule* decoding = DecodingModule::load(errorText);
    return decoding != nullptr ? decoding->openNativeReader(file.path(), errorText) : nullptr;
}

AudioBuffer convertToStandardFormat(const AudioBuffer& buffer) {
    // Buffers made here (the pads, the metronome) are already standard: no decoders needed.
    if (buffer.isStandardFormat()) {
        return buffer;
    }
    DecodingModule* decoding = DecodingModule::load(nullptr);
    // Without the module there is nothing to convert with, and no error text can be reported. The
    // caller gets AudioBuffer(kChannelCount, 0) instead.
    return decoding != nullptr ? decoding->convertToStandardFormat(buffer) : AudioBuffer(kChannelCount, 0);
}

} // namespace vorlix::audio
