#pragma once

#include "Vorlix/model/Published.h"
#include "Vorlix/model/VoiceCharacter.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace vorlix::audio {
class AudioBuffer;
class AudioFile;
} // namespace vorlix::audio

namespace vorlix {

class DeskAudio;

// Voice drops: speech rendered to a file off the main thread, loaded in the engine's format
// and played on the voice bus, and the voice-character presets. Main thread only.
class VoiceDrops {
  public:
    struct Error {
        int code = 0;        // 1 to 5, or 0 for the file's own read error
        QString description; // empty where no description is given
    };
    struct LoadResult {
        std::shared_ptr<audio::AudioBuffer> buffer; // set on success
        std::optional<Error> error;
    };

    // The phrase and the voice's character on the desk; `applyMix` hands a changed
    // character to the voice bus.
    struct Desk {
        // Bounds the life of renders that end on other threads.
        QObject& owner;
        Published<QString>& voicePhrase;
        VoiceCharacter character;
        std::function<void()> applyMix;
    };

    // `speechCommand` is the text-to-speech program; empty means the default one.
    VoiceDrops(Desk desk, DeskAudio& audio, QString speechCommand);
    // Deletes the files of drops still on the voice player: a drop cut off by the desk's end
    // never gets its completion.
    ~VoiceDrops();
    VoiceDrops(const VoiceDrops&) = delete;
    VoiceDrops& operator=(const VoiceDrops&) = delete;

    void speakPreset(int index);
    void applyMilitaryCharacterPreset();
    void applyMorphSmurfCharacterPreset();
    void resetCharacterMorph();
    void applySaharaTonePreset();

    // The phrases of the preset drops.
    static const QStringList& presets();
    static bool containsArabicScript(const QString& text);
    static QString pickSayVoiceIdentifier(const QString& text, const QString& tag);
    static LoadResult bufferMatchingEngine(const audio::AudioFile& file);

    // Renders speech into a WAV file at `outputPath` off the main thread; `done` runs on the
    // main thread with whether the file was made, while the owner lives.
    void runSayExport(const QString& text, const QString& outputPath, int wordsPerMinute,
                      const QString& voiceIdentifier, std::function<void(bool)> done);
    void schedule(std::shared_ptr<const audio::AudioBuffer> buffer, const QString& tempFilePath);

  private:
    Desk desk_;
    DeskAudio& audio_;
    QString speechCommand_;
    // Temporary files of drops still on the voice player; shared with their completions.
    std::shared_ptr<QStringList> pendingFiles_;
};

} // namespace vorlix
