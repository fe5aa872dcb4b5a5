// Voice drops (speech rendering, loading and playing on the voice bus) and the voice-character presets.
#include "Vorlix/model/VoiceDrops.h"

#include "Vorlix/model/DeskAudio.h"
#include "Vorlix/model/SpeechRendering.h"

#include "audio/files/AudioFile.h"
#include "audio/nodes/PlayerNode.h"
#include "common/BackgroundWork.h"
#include "common/MainThread.h"

#include <QFile>
#include <QPointer>
#include <QProcessEnvironment>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>

namespace vorlix {

using namespace vorlix::audio;

namespace {

// An empty render still plays: this many frames of silence.
constexpr FrameCount kSilentDropFrames = 2048;
// Frame counts are 32-bit; a longer render cannot be described.
constexpr FrameCount kMaxDropFrames = std::numeric_limits<std::uint32_t>::max();
// These bound the Unicode Arabic block, both ends inclusive; containsArabicScript tests each code
// point against them.
constexpr char32_t kArabicFirst = 0x0600;
constexpr char32_t kArabicLast = 0x06FF;

// Builds a failed load result: no buffer, with the given code and an optional description.
VoiceDrops::LoadResult voiceError(int code, const QString& description = QString()) {
    return {nullptr, VoiceDrops::Error{code, description}};
}

// Null when the memory cannot be had.
std::shared_ptr<AudioBuffer> tryMakeEngineBuffer(FrameCount frames) {
    // Builds a buffer in the engine's channel count and sample rate; an allocation failure comes
    // back as null instead of an exception.
    try {
        return std::make_shared<AudioBuffer>(kChannelCount, frames, kSampleRate);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace

// Each completion holds only a weak handle to the list of pending files. After this object is
// gone, a completion still deletes its file but skips the list.
VoiceDrops::VoiceDrops(Desk desk, DeskAudio& audio, QString speechCommand)
    : desk_(std::move(desk)), audio_(audio), speechCommand_(std::move(speechCommand)),
      pendingFiles_(std::make_shared<QStringList>()) {}

VoiceDrops::~VoiceDrops() {
    // Deletes the temporary files of drops whose completion has not arrived.
    for (const QString& path : std::as_const(*pendingFiles_)) {
        QFile::remove(path);
    }
}

// --- phrases and voice-character presets ---

const QStringList& VoiceDrops::presets() {
    // The list is built once, on first use, and speakPreset's indices refer to this order.
    static const QStringList phrases = {
        QStringLiteral("Back to work — let's go."),
        QStringLiteral("Coffee break is over, legend."),
        QStringLiteral("Focus mode: engaged."),
        QStringLiteral("That email can wait — vibe first."),
        QStringLiteral("One more track, then we ship."),
        QStringLiteral("Desk DJ takeover."),
        QStringLiteral("Listen up — this channel is for the mission only."),
        QStringLiteral("Sound check: you are loud, you are clear, you are go."),
        QStringLiteral("No whispering on this net. Push the message."),
        QStringLiteral("Maximum volume. Minimum excuses."),
        QStringLiteral("If you’re not on comms, you’re off the air."),
    };
    return phrases;
}

void VoiceDrops::speakPreset(int index) {
    // An out-of-range index is ignored. A valid one only sets the published phrase.
    if (index >= 0 && index < presets().size()) {
        desk_.voicePhrase = presets()[index];
    }
}

void VoiceDrops::applyMilitaryCharacterPreset() {
    VoiceCharacter& m = desk_.character;
    // Pitch, rate and voice tag are set outright, but tone values are only raised. For example, a
    // horn level of 5.0 stays 5.0 and 1.0 becomes 3.0.
    m.voiceMorphPitchCents = -560.0;
    m.voiceMorphRate = 0.9;
    m.voiceSayVoiceTag = QStringLiteral("Tom");
    m.voiceHornDB = std::max(m.voiceHornDB.get(), 3.0);
    m.voiceWarmDB = std::max(m.voiceWarmDB.get(), 2.8);
    // Drive is held in [0.38, 1.0]: 0.2 becomes 0.38 and 1.3 becomes 1.0.
    m.voiceBoldDrive = std::min(1.0, std::max(m.voiceBoldDrive.get(), 0.38));
    // applyMix hands the changed values to the voice bus's units; without it the presets would
    // only change the published values.
    desk_.applyMix();
}

void VoiceDrops::applyMorphSmurfCharacterPreset() {
    VoiceCharacter& m = desk_.character;
    m.voiceMorphPitchCents = 820.0;
    m.voiceMorphRate = 1.07;
    m.voiceSayVoiceTag = QStringLiteral("Victoria");
    m.voiceDryAirDB = std::max(m.voiceDryAirDB.get(), 0.5);
    // Drive is held in [0.12, 0.45]: 0.6 becomes 0.45.
    m.voiceBoldDrive = std::min(0.45, std::max(m.voiceBoldDrive.get(), 0.12));
    desk_.applyMix();
}

void VoiceDrops::resetCharacterMorph() {
    VoiceCharacter& m = desk_.character;
    // Only the morph and voice tag are reset; tone and level values stay as they are.
    m.voiceMorphPitchCents = 0.0;
    m.voiceMorphRate = 1.0;
    m.voiceSayVoiceTag = QStringLiteral("auto");
    desk_.applyMix();
}

void VoiceDrops::applySaharaTonePreset() {
    VoiceCharacter& m = desk_.character;
    m.voiceWarmDB = std::max(m.voiceWarmDB.get(), 4.0);
    m.voiceHornDB = std::max(m.voiceHornDB.get(), 3.2);
    // Dry air is only lowered: 1.0 becomes -2.0, and -3.0 stays.
    m.voiceDryAirDB = std::min(m.voiceDryAirDB.get(), -2.0);
    m.voiceBoldDrive = std::min(1.0, std::max(m.voiceBoldDrive.get(), 0.48));
    // The bus level is held in [1.08, 1.25].
    m.voiceBusLevel = std::min(1.25, std::max(m.voiceBusLevel.get(), 1.08));
    desk_.applyMix();
}

// --- voice choice ---

bool VoiceDrops::containsArabicScript(const QString& text) {
    // toUcs4 turns surrogate pairs into whole code points before the range test.
    const QList<uint> scalars = text.toUcs4();
    return std::any_of(scalars.begin(), scalars.end(),
                       [](uint scalar) { return scalar >= kArabicFirst && scalar <= kArabicLast; });
}

// Arabic text overrides the tag. A tag that is blank or "auto" in any case, after trimming, falls
// back to a fixed default voice. Any other tag is used trimmed but otherwise as given, so "  AUTO
// " picks the default.
QString VoiceDrops::pickSayVoiceIdentifier(const QString& text, const QString& tag) {
    if (containsArabicScript(text)) {
        return QStringLiteral("Majed");
    }
    const QString trimmed = tag.trimmed();
    const QString lowered = trimmed.toLower();
    if (lowered == QLatin1String("auto") || lowered.isEmpty()) {
        return QStringLiteral("Alex");
    }
    return trimmed;
}

// --- rendering ---

void VoiceDrops::runSayExport(const QString& text, const QString& outputPath, int wordsPerMinute,
                              const QString& voiceIdentifier, std::function<void(bool)> done) {
    SpeechRenderRequest request;
    // An empty speech command falls back to the renderer's default program.
    request.program =
        speechCommand_.isEmpty() ? QString::fromLatin1(SpeechRenderer::kDefaultProgram) : speechCommand_;
    request.arguments = SpeechRenderer::arguments(text, outputPath, wordsPerMinute, voiceIdentifier);
    request.environment = SpeechRenderer::environment(QProcessEnvironment::systemEnvironment());
    request.outputPath = outputPath;

    // A render that ends after the owner is gone reports to no one.
    const QPointer<QObject> self(&desk_.owner);
    // The render runs off the main thread and posts its result back to the main thread. A null
    // callback is tolerated.
    runInBackground([self, request = std::move(request), done = std::move(done)]() mutable {
        const bool made = SpeechRenderer::render(request);
        postToMainThread(self, [made, done = std::move(done)](QObject&) {
            if (done) {
                done(made);
            }
        });
    });
}

// --- loading ---

VoiceDrops::LoadResult VoiceDrops::bufferMatchingEngine(const AudioFile& file) {
    const FrameCount frames = file.frameCount();
    // An empty render becomes 2048 frames of silence, so the drop still plays; only a failed
    // allocation turns it into an error.
    if (frames <= 0) {
        auto silence = tryMakeEngineBuffer(kSilentDropFrames);
        if (!silence) {
            return voiceError(1, QStringLiteral("Empty speech render."));
        }
        return {std::move(silence), std::nullopt};
    }
    // Longer renders are rejected before any samples are read.
    if (frames > kMaxDropFrames) {
        return voiceError(2, QStringLiteral("Could not allocate buffer."));
    }

    QString readError;
    std::optional<AudioBuffer> read;
    // Running out of memory while reading gives the same allocation error as an oversized render.
    try {
        read = file.readAll(&readError);
    } catch (const std::bad_alloc&) {
        return voiceError(2, QStringLiteral("Could not allocate buffer."));
    }
    if (!read) {
        return voiceError(0, readError);
    }
    // A read never yields more than the stated length, as with a buffer of that capacity.
    if (read->frameCount() > frames) {
        read->resize(frames);
    }

    // A rate within 0.5 Hz of the engine's counts as the engine's rate.
    const bool engineRate = std::fabs(file.sampleRate() - kSampleRate) < 0.5;
    const bool floatSamples = file.sampleFormat() == SampleFormat::Float32;
    if (file.channelCount() == kChannelCount && engineRate && floatSamples) {
        // A file already in the engine's layout is moved into the result without copying samples.
        return {std::make_shared<AudioBuffer>(std::move(*read)), std::nullopt};
    }
    // A mono float file at the engine's rate is copied into both channels of a new engine buffer.
    if (file.channelCount() == 1 && engineRate && floatSamples) {
        auto stereo = tryMakeEngineBuffer(frames);
        if (!stereo) {
            return voiceError(3);
        }
        const FrameCount copied = std::min(frames, read->frameCount());
        std::copy_n(read->channel(0), copied, stereo->channel(0));
        std::copy_n(read->channel(0), copied, stereo->channel(1));
        return {std::move(stereo), std::nullopt};
    }
    // Any other channel count, rate or sample format is rejected; no conversion is tried.
    return voiceError(5, QStringLiteral("Unsupported speech format from espeak-ng."));
}

// --- playing ---

void VoiceDrops::schedule(std::shared_ptr<const AudioBuffer> buffer, const QString& tempFilePath) {
    // One shared player serves every voice drop, so a new drop replaces the one before it.
    const auto& player = audio_.nodes().voiceDropPlayer;
    // A drop still playing or waiting is cut off; its completion deletes its file.
    player->stop();
    player->reset();
    if (!player->isPlaying()) {
        player->play();
    }
    // The file is recorded before scheduling, so the destructor deletes it if no completion ever
    // arrives.
    pendingFiles_->append(tempFilePath);
    const std::weak_ptr<QStringList> pending = pendingFiles_;
    auto finished = [pending, tempFilePath](CompletionReason) {
        // A file that cannot be deleted stays where it is.
        QFile::remove(tempFilePath);
        if (const auto files = pending.lock()) {
            files->removeOne(tempFilePath);
        }
    };
    // When scheduling fails, the completion is run directly so the file and its list entry are
    // still removed.
    if (!player->scheduleBuffer(std::move(buffer), finished)) {
        // Not scheduled (no graph, or nothing to play): no completion will ever come.
        finished(CompletionReason::Dropped);
    }
}

} // namespace vorlix
