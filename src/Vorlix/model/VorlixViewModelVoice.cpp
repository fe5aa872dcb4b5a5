// Voice drops (speech rendering, loading and playing on the voice bus) and the voice-character presets.
#include "Vorlix/model/VorlixViewModel.h"

#include "Vorlix/model/SpeechRendering.h"

#include "audio/files/AudioFile.h"
#include "audio/nodes/PlayerNode.h"
#include "common/MainThread.h"

#include <QFile>
#include <QPointer>
#include <QProcessEnvironment>
#include <QThreadPool>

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
constexpr char32_t kArabicFirst = 0x0600;
constexpr char32_t kArabicLast = 0x06FF;

VorlixViewModel::VoiceLoadResult voiceError(int code, const QString& description = QString()) {
    return {nullptr, VorlixViewModel::VoiceError{code, description}};
}

// Null when the memory cannot be had.
std::shared_ptr<AudioBuffer> tryMakeEngineBuffer(FrameCount frames) {
    try {
        return std::make_shared<AudioBuffer>(kChannelCount, frames, kSampleRate);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace

// Temporary files of drops still on the voice player. A drop cut off by the model's end never
// gets its completion, so whatever is left here goes with the model.
struct VorlixViewModel::VoiceState {
    QStringList pendingFiles;

    ~VoiceState() {
        for (const QString& path : pendingFiles) {
            QFile::remove(path);
        }
    }
};

// --- phrases and voice-character presets ---

void VorlixViewModel::speakCustomDrop() {}

void VorlixViewModel::speakPreset(int index) {
    if (index >= 0 && index < voicePresets().size()) {
        voicePhrase = voicePresets()[index];
    }
}

void VorlixViewModel::applyMilitaryVoiceCharacterPreset() {
    voiceMorphPitchCents = -560.0;
    voiceMorphRate = 0.9;
    voiceSayVoiceTag = QStringLiteral("Tom");
    voiceHornDB = std::max(voiceHornDB.get(), 3.0);
    voiceWarmDB = std::max(voiceWarmDB.get(), 2.8);
    voiceBoldDrive = std::min(1.0, std::max(voiceBoldDrive.get(), 0.38));
    applyMixLevels();
}

void VorlixViewModel::applyMorphSmurfVoiceCharacterPreset() {
    voiceMorphPitchCents = 820.0;
    voiceMorphRate = 1.07;
    voiceSayVoiceTag = QStringLiteral("Victoria");
    voiceDryAirDB = std::max(voiceDryAirDB.get(), 0.5);
    voiceBoldDrive = std::min(0.45, std::max(voiceBoldDrive.get(), 0.12));
    applyMixLevels();
}

void VorlixViewModel::resetVoiceCharacterMorph() {
    voiceMorphPitchCents = 0.0;
    voiceMorphRate = 1.0;
    voiceSayVoiceTag = QStringLiteral("auto");
    applyMixLevels();
}

void VorlixViewModel::applySaharaVoiceTonePreset() {
    voiceWarmDB = std::max(voiceWarmDB.get(), 4.0);
    voiceHornDB = std::max(voiceHornDB.get(), 3.2);
    voiceDryAirDB = std::min(voiceDryAirDB.get(), -2.0);
    voiceBoldDrive = std::min(1.0, std::max(voiceBoldDrive.get(), 0.48));
    voiceBusLevel = std::min(1.25, std::max(voiceBusLevel.get(), 1.08));
    applyMixLevels();
}

// --- voice choice ---

bool VorlixViewModel::containsArabicScript(const QString& text) {
    const QList<uint> scalars = text.toUcs4();
    return std::any_of(scalars.begin(), scalars.end(),
                       [](uint scalar) { return scalar >= kArabicFirst && scalar <= kArabicLast; });
}

QString VorlixViewModel::pickSayVoiceIdentifier(const QString& text, const QString& tag) {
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

void VorlixViewModel::runSayExport(const QString& text, const QString& outputPath, int wordsPerMinute,
                                   const QString& voiceIdentifier, std::function<void(bool)> done) {
    SpeechRenderRequest request;
    request.program = environment_.speechCommand.isEmpty()
                          ? QString::fromLatin1(SpeechRenderer::kDefaultProgram)
                          : environment_.speechCommand;
    request.arguments = SpeechRenderer::arguments(text, outputPath, wordsPerMinute, voiceIdentifier);
    request.environment = SpeechRenderer::environment(QProcessEnvironment::systemEnvironment());
    request.outputPath = outputPath;

    // A render that ends after the model is gone reports to no one.
    const QPointer<VorlixViewModel> self(this);
    QThreadPool::globalInstance()->start(
        [self, request = std::move(request), done = std::move(done)]() mutable {
            const bool made = SpeechRenderer::render(request);
            postToMainThread(self, [made, done = std::move(done)](VorlixViewModel&) {
                if (done) {
                    done(made);
                }
            });
        });
}

// --- loading ---

VorlixViewModel::VoiceLoadResult VorlixViewModel::voiceBufferMatchingEngine(const AudioFile& file) {
    const FrameCount frames = file.frameCount();
    if (frames <= 0) {
        auto silence = tryMakeEngineBuffer(kSilentDropFrames);
        if (!silence) {
            return voiceError(1, QStringLiteral("Empty speech render."));
        }
        return {std::move(silence), std::nullopt};
    }
    if (frames > kMaxDropFrames) {
        return voiceError(2, QStringLiteral("Could not allocate buffer."));
    }

    QString readError;
    std::optional<AudioBuffer> read;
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

    const bool engineRate = std::fabs(file.sampleRate() - kSampleRate) < 0.5;
    const bool floatSamples = file.sampleFormat() == SampleFormat::Float32;
    if (file.channelCount() == kChannelCount && engineRate && floatSamples) {
        return {std::make_shared<AudioBuffer>(std::move(*read)), std::nullopt};
    }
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
    return voiceError(5, QStringLiteral("Unsupported speech format from espeak-ng."));
}

// --- playing ---

void VorlixViewModel::scheduleVoiceBuffer(std::shared_ptr<const AudioBuffer> buffer,
                                          const QString& tempFilePath) {
    if (!voice_) {
        voice_ = std::make_shared<VoiceState>();
    }
    // A drop still playing or waiting is cut off; its completion deletes its file.
    nodes_.voiceDropPlayer->stop();
    nodes_.voiceDropPlayer->reset();
    if (!nodes_.voiceDropPlayer->isPlaying()) {
        nodes_.voiceDropPlayer->play();
    }
    voice_->pendingFiles.append(tempFilePath);
    const std::weak_ptr<VoiceState> state = voice_;
    auto finished = [state, tempFilePath](CompletionReason) {
        // A file that cannot be deleted stays where it is.
        QFile::remove(tempFilePath);
        if (const auto voice = state.lock()) {
            voice->pendingFiles.removeOne(tempFilePath);
        }
    };
    if (!nodes_.voiceDropPlayer->scheduleBuffer(std::move(buffer), finished)) {
        // Not scheduled (no graph, or nothing to play): no completion will ever come.
        finished(CompletionReason::Dropped);
    }
}

} // namespace vorlix
