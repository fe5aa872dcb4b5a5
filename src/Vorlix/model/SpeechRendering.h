#pragma once

#include "audio/graph/AudioBuffer.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace vorlix {

// One run of the speech program, put together on the main thread and run on a worker.
struct SpeechRenderRequest {
    QString program;
    QStringList arguments;
    QProcessEnvironment environment;
    QString outputPath;
};

// The voice drops' text to speech: espeak-ng writes a WAV file (22050 Hz, 16-bit, mono), which is
// then rewritten at the engine's rate in 32-bit float, so the voice loader takes it as it is.
// run(), convertToEngineFormat() and render() block: call them off the main thread.
class SpeechRenderer {
  public:
    static constexpr const char* kDefaultProgram = "espeak-ng";
    static constexpr const char* kLocaleVariable = "LC_ALL";
    static constexpr const char* kDefaultLocale = "en_US.UTF-8";
    static constexpr const char* kDefaultVoice = "en-us";

    // espeak-ng's voice for one of the desk's voice identifiers ("Alex", "Tom", "Victoria",
    // "Majed", in any case). Any other identifier speaks with the default voice, so a drop is
    // never lost to a voice espeak-ng does not have.
    static QString espeakVoice(const QString& voiceIdentifier);
    // "-v" voice "-s" words-per-minute "-w" path "--" text: always eight, the text last and
    // after "--", so a text starting with "-" is never read as an option.
    static QStringList arguments(const QString& text, const QString& outputPath, int wordsPerMinute,
                                 const QString& voiceIdentifier);
    // The given environment, with LC_ALL set only when it has no entry of that name.
    static QProcessEnvironment environment(QProcessEnvironment base);

    // Runs the program and waits for it. True only when it exits normally with status 0 and a
    // file is at the output path. Standard input is empty (espeak-ng reads its text from there
    // when the text argument is empty); its output and errors go where ours go.
    static bool run(const SpeechRenderRequest& request);
    enum class Conversion {
        // Rewritten, or already at the engine's rate in float.
        done,
        // The file could not be read or converted.
        unreadable,
        // The converted file could not be written (a full disk, a file-size limit).
        notWritten,
    };
    // Rewrites the WAV file at `path` whole, at 44100 Hz in 32-bit float: mono stays mono, stereo
    // stays stereo, more channels are mixed down to stereo. A file already at that rate in float is
    // left alone. On failure the file stays as it was and `errorText` says why.
    static Conversion convertToEngineFormat(const QString& path, QString* errorText = nullptr);
    // run(), then convertToEngineFormat() when the run succeeded; the result is run()'s unless the
    // converted file could not be written. A file the conversion cannot read stays as written (a
    // warning is logged), and the voice loader then refuses its format.
    static bool render(const SpeechRenderRequest& request);

    // Writes the buffer as a RIFF WAVE file of 32-bit float samples, replacing any file at the
    // path only once the new one is complete.
    static bool writeFloatWav(const QString& path, const audio::AudioBuffer& buffer,
                              QString* errorText = nullptr);
};

} // namespace vorlix
