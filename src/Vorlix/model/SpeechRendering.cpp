/*
 * Turns the desk's voice names into espeak-ng voices, builds the program's arguments and
 * environment into a request, runs the program synchronously and then rewrites its WAV output as
 * 32-bit float at the engine's rate. render() chains run() and convertToEngineFormat() and decides
 * which conversion failures still count as success; writeFloatWav() builds the whole RIFF file in
 * memory before handing it to replaceFile().
 */
#include "Vorlix/model/SpeechRendering.h"

#include "Vorlix/model/Logging.h"

#include "audio/files/AudioFile.h"
#include "audio/files/AudioFileDecoder.h"
#include "audio/graph/AudioFormat.h"
#include "common/FileReplacement.h"

#include <QByteArray>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace vorlix {

namespace {

struct VoiceMapping {
    const char* identifier;
    const char* espeakVoice;
};

// The desk's voice names and the espeak-ng voice (language, then variant) closest to each.
constexpr VoiceMapping kVoices[] = {
    {"Alex", "en-us"},
    {"Tom", "en-us+m3"},
    {"Victoria", "en-us+f3"},
    {"Majed", "ar"},
};

// Low byte first: 0x0102 written in two bytes gives 0x02 then 0x01; bits above `bytes` bytes are
// dropped.
void appendLittleEndian(QByteArray& out, std::uint32_t value, int bytes) {
    for (int index = 0; index < bytes; ++index) {
        out.append(static_cast<char>((value >> (8 * index)) & 0xFFu));
    }
}

} // namespace

// A linear search, ignoring case, so "tom" and "TOM" both give "en-us+m3".
QString SpeechRenderer::espeakVoice(const QString& voiceIdentifier) {
    for (const VoiceMapping& mapping : kVoices) {
        if (voiceIdentifier.compare(QLatin1String(mapping.identifier), Qt::CaseInsensitive) == 0) {
            return QString::fromLatin1(mapping.espeakVoice);
        }
    }
    return QString::fromLatin1(kDefaultVoice);
}

QStringList SpeechRenderer::arguments(const QString& text, const QString& outputPath, int wordsPerMinute,
                                      const QString& voiceIdentifier) {
    // For "hi", "out.wav", 175 and "tom": -v en-us+m3 -s 175 -w out.wav -- hi.
    return {QStringLiteral("-v"), espeakVoice(voiceIdentifier),
            QStringLiteral("-s"), QString::number(wordsPerMinute),
            QStringLiteral("-w"), outputPath,
            QStringLiteral("--"), text};
}

QProcessEnvironment SpeechRenderer::environment(QProcessEnvironment base) {
    const QString name = QString::fromLatin1(kLocaleVariable);
    // A locale the caller's environment already has, of any value, is kept.
    if (!base.contains(name)) {
        base.insert(name, QString::fromLatin1(kDefaultLocale));
    }
    return base;
}

bool SpeechRenderer::run(const SpeechRenderRequest& request) {
    QProcess process;
    process.setProgram(request.program);
    process.setArguments(request.arguments);
    process.setProcessEnvironment(request.environment);
    // The null device gives the program end-of-file at once instead of a wait on our input.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start();
    // -1 waits with no timeout; a program that cannot start fails without any look at the output
    // file.
    if (!process.waitForStarted(-1)) {
        return false;
    }
    // Also with no timeout: a program that hangs holds the calling thread until it exits.
    process.waitForFinished(-1);
    // A crash, a non-zero status or a missing file each make the run fail.
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0 &&
           QFileInfo(request.outputPath).isFile();
}

SpeechRenderer::Conversion SpeechRenderer::convertToEngineFormat(const QString& path, QString* errorText) {
    const auto file = audio::AudioFile::open(path, errorText);
    if (!file) {
        return Conversion::unreadable;
    }
    // The file is left untouched here and nothing is decoded.
    if (file->sampleFormat() == audio::SampleFormat::Float32 && file->sampleRate() == audio::kSampleRate) {
        return Conversion::done;
    }
    const auto decoded = file->readAll(errorText);
    if (!decoded) {
        return Conversion::unreadable;
    }
    const audio::AudioBuffer standard = audio::convertToStandardFormat(*decoded);
    // An empty result from a non-empty input is a failed conversion; an input with no frames goes
    // on and is written with none.
    if (standard.frameCount() == 0 && decoded->frameCount() > 0) {
        if (errorText) {
            *errorText =
                QStringLiteral("The speech could not be converted to %1 Hz.").arg(audio::kSampleRate);
        }
        return Conversion::unreadable;
    }
    bool written = false;
    if (decoded->channelCount() != 1) {
        written = writeFloatWav(path, standard, errorText);
    } else {
        // The standard format carries mono on both channels alike; the file stays mono.
        audio::AudioBuffer mono(1, standard.frameCount());
        // Channel 0 alone is copied, since both channels carry the same samples.
        std::copy_n(standard.channel(0), standard.frameCount(), mono.channel(0));
        written = writeFloatWav(path, mono, errorText);
    }
    // A failure to read returns earlier, so only a failed write gives notWritten.
    return written ? Conversion::done : Conversion::notWritten;
}

bool SpeechRenderer::render(const SpeechRenderRequest& request) {
    if (!run(request)) {
        return false;
    }
    QString errorText;
    switch (convertToEngineFormat(request.outputPath, &errorText)) {
    case Conversion::done:
        return true;
    // The run succeeded, so render() still reports success with the file left as espeak-ng wrote
    // it.
    case Conversion::unreadable:
        qCWarning(vorlixAudio).noquote()
            << QStringLiteral("Vorlix: speech file left unconverted: ") + errorText;
        return true;
    case Conversion::notWritten:
        // The disk took nothing of it: the speech as the program wrote it stays whole.
        qCWarning(vorlixAudio).noquote() << QStringLiteral("Vorlix: speech render failed: ") + errorText;
        return false;
    }
    // Reached only by a value outside the three enumerators.
    return false;
}

bool SpeechRenderer::writeFloatWav(const QString& path, const audio::AudioBuffer& buffer,
                                   QString* errorText) {
    // Each failure sets the text, when asked for, and returns false in one step.
    auto fail = [errorText](const QString& text) {
        if (errorText) {
            *errorText = text;
        }
        return false;
    };
    // The 16-byte format body plus the 2-byte extension size written as 0 below.
    static constexpr std::uint32_t kFormatChunkBytes = 18;
    // 4 for "WAVE", 26 for the format chunk, 12 for the fact chunk and 8 for the data chunk's
    // header: 58 bytes, the RIFF size less the data.
    static constexpr std::uint32_t kHeaderBytes = 4 + (8 + kFormatChunkBytes) + (8 + 4) + 8;
    const int channels = buffer.channelCount();
    const audio::FrameCount frames = buffer.frameCount();
    const auto rate = static_cast<std::uint32_t>(std::lrint(buffer.sampleRate()));
    const std::uint64_t blockAlign = 4u * static_cast<std::uint64_t>(channels);
    const std::uint64_t dataBytes = blockAlign * static_cast<std::uint64_t>(frames);
    // The RIFF size field is 32-bit, so the data plus the 58 header bytes must fit in it; for
    // stereo that allows at most about 537 million frames.
    if (channels <= 0 || channels > 0xFFFF || rate == 0 ||
        dataBytes > std::numeric_limits<std::uint32_t>::max() - kHeaderBytes) {
        return fail(QStringLiteral("The audio cannot be written as a WAV file."));
    }

    QByteArray out;
    // The 8 extra bytes are "RIFF" and its size field, which the size itself leaves out.
    out.reserve(static_cast<qsizetype>(kHeaderBytes + 8 + dataBytes));
    out.append("RIFF");
    appendLittleEndian(out, kHeaderBytes + static_cast<std::uint32_t>(dataBytes), 4);
    out.append("WAVE");
    out.append("fmt ");
    appendLittleEndian(out, kFormatChunkBytes, 4);
    appendLittleEndian(out, 3, 2); // IEEE float
    appendLittleEndian(out, static_cast<std::uint32_t>(channels), 2);
    appendLittleEndian(out, rate, 4);
    // Bytes per second: 44100 Hz stereo gives 44100 × 8 = 352800.
    appendLittleEndian(out, rate * static_cast<std::uint32_t>(blockAlign), 4);
    appendLittleEndian(out, static_cast<std::uint32_t>(blockAlign), 2);
    appendLittleEndian(out, 32, 2);
    appendLittleEndian(out, 0, 2);
    // Non-PCM formats carry their frame count in a fact chunk.
    out.append("fact");
    appendLittleEndian(out, 4, 4);
    // Fits, because the size check above already bounds the frame count.
    appendLittleEndian(out, static_cast<std::uint32_t>(frames), 4);
    out.append("data");
    appendLittleEndian(out, static_cast<std::uint32_t>(dataBytes), 4);
    // Interleaved: each frame's channels in order before the next frame.
    for (audio::FrameCount frame = 0; frame < frames; ++frame) {
        for (int channel = 0; channel < channels; ++channel) {
            std::uint32_t bits = 0;
            // The float's bits are copied out whole so that they are written low byte first on any
            // host.
            std::memcpy(&bits, buffer.channel(channel) + frame, sizeof bits);
            appendLittleEndian(out, bits, 4);
        }
    }

    QString reason;
    // The reason from replaceFile() is kept in the message.
    if (!replaceFile(path, out, &reason)) {
        return fail(QStringLiteral("The file “%1” could not be written: %2").arg(path, reason));
    }
    return true;
}

} // namespace vorlix
