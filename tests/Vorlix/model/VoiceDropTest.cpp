/*
 * Tests the speech-drop path of the view model, from choosing a voice to playing the drop and
 * deleting its file. Text and a voice tag pick a voice identifier, which maps to an espeak voice.
 * runSayExport runs an external program that writes a WAV file, converts that file to 44100 Hz
 * float, and reports once through a callback. voiceBufferMatchingEngine loads the converted file
 * into an engine-format buffer, and scheduleVoiceBuffer plays it on the voice bus and then deletes
 * the file. SpeechExportTest runs one copied fake program for the whole suite. Drop playback needs
 * prepareAudioEngineIfNeeded first; without it a scheduled file is deleted unplayed.
 */
#include "Vorlix/model/SpeechRendering.h"
#include "Vorlix/model/VorlixViewModel.h"
#include "Vorlix/support/LogCapture.h"
#include "Vorlix/support/ModelFixture.h"
#include "support/FileSizeLimit.h"
#include "support/TestSupport.h"

#include "audio/devices/OfflineDevice.h"
#include "audio/files/AudioFile.h"
#include "audio/nodes/MixerNode.h"
#include "audio/nodes/TimePitchNode.h"
#include "audio/nodes/Units.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>

using namespace vorlix;
using vorlix::test::ModelFixture;
using vorlix::test::waitUntil;
using vorlix::test::WavSampleFormat;

namespace {

// Owner read, write and execute, plus read and execute for group and others, so the copied fixture
// can be run as a program.
constexpr QFileDevice::Permissions kVoiceToolMode =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
    QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;

// Upper bound for waiting on a render, which runs a separate process; the real espeak-ng test
// waits on it as well.
constexpr int kRenderTimeoutMs = 30000;

// A model on the offline device whose speech program is the given one.
struct SpeechDesk {
    // The output device is the offline one, so tests render by hand; the capture factory returns
    // an empty pointer, so nothing captures.
    explicit SpeechDesk(const QString& speechCommand) {
        VorlixViewModel::Environment environment;
        environment.makeOutputDevice = [] { return std::make_unique<audio::OfflineDevice>(256); };
        environment.makeCaptureDevice = [] { return std::unique_ptr<audio::CaptureDevice>(); };
        // The shared manual clock lets a test advance meter time itself, as the real-speech test
        // does per tick.
        environment.clock = clock;
        environment.documentsFolder = documents.path();
        environment.speechCommand = speechCommand;
        model = std::make_unique<VorlixViewModel>(std::move(environment));
    }

    std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
    QTemporaryDir documents;
    // Declared after clock and documents, so it is destroyed first and can still remove its files
    // from a folder that exists.
    std::unique_ptr<VorlixViewModel> model;
};

// What the reports of one runSayExport() were.
struct ExportReports {
    // Number of times the callback ran; a second report would make this 2.
    int count = 0;
    // The value passed by the most recent report.
    bool made = false;
};

// Starts a render and waits for its report (and a moment longer, where a second one would show).
ExportReports exportSpeech(VorlixViewModel& model, const QString& text, const QString& outputPath,
                           int wordsPerMinute, const QString& voiceIdentifier) {
    // Held by shared_ptr so a report that arrives after this function returns, for example after a
    // timeout, still writes to a live object.
    auto reports = std::make_shared<ExportReports>();
    model.runSayExport(text, outputPath, wordsPerMinute, voiceIdentifier, [reports](bool made) {
        ++reports->count;
        reports->made = made;
    });
    EXPECT_TRUE(waitUntil([&] { return reports->count > 0; }, kRenderTimeoutMs));
    // Keeps the event loop turning a little after the first report, so a duplicate report would be
    // counted before the result is copied.
    test::spinEventLoop(20);
    return *reports;
}

// What the fake speech program received, from its record beside the output file.
QJsonObject seenBySpeechProgram(const QString& outputPath) {
    // The fake writes its record as the output path plus ".seen.json", so each output file has its
    // own record.
    QFile record(outputPath + QStringLiteral(".seen.json"));
    if (!record.open(QIODevice::ReadOnly)) {
        // An empty object makes later key lookups yield undefined values, so a missing record
        // fails the comparison instead of crashing.
        return {};
    }
    return QJsonDocument::fromJson(record.readAll()).object();
}

// A value that is not an array gives an empty list, so a missing "arguments" key cannot match a
// non-empty expected list.
QStringList stringsOf(const QJsonValue& value) {
    QStringList strings;
    for (const QJsonValue& item : value.toArray()) {
        strings << item.toString();
    }
    return strings;
}

// Runs the fake espeak-ng of tests/fixtures, copied into a folder of its own.
class SpeechExportTest : public ::testing::Test {
  protected:
    // Runs once per suite: the fixture is copied into a private temporary folder and made
    // executable, and every test's desk_ points at that copy.
    static void SetUpTestSuite() {
        tools_ = new QTemporaryDir();
        program_ = tools_->filePath(QStringLiteral("fake-espeak-ng"));
        ASSERT_TRUE(QFile::copy(test::fixturePath(QStringLiteral("fake-espeak-ng")), program_));
        ASSERT_TRUE(QFile::setPermissions(program_, kVoiceToolMode));
    }
    static void TearDownTestSuite() {
        // Deleting the folder removes the copied program along with it.
        delete tools_;
        tools_ = nullptr;
    }

    // A path with a blank and a non-ASCII letter, as a user's folders may have.
    QString outputPath(const QString& name) const { return work_.filePath(QStringLiteral("drop ü ") + name); }

    static QTemporaryDir* tools_;
    static QString program_;
    QTemporaryDir work_;
    // Built after SetUpTestSuite has filled program_, so each test's model runs the copied fake;
    // work_ comes first and so outlives the model.
    SpeechDesk desk_{program_};
};

QTemporaryDir* SpeechExportTest::tools_ = nullptr;
QString SpeechExportTest::program_;

} // namespace

// --- voice choice ---

TEST(VoiceChoice, ArabicScriptIsTheBlockFrom0600To06FF) {
    // The block is inclusive at both ends, 0x0600 and 0x06FF; the neighbours 0x05FF and 0x0700,
    // the supplement, the presentation forms and the non-BMP scalar all fall outside. The scalar
    // is stored as a surrogate pair, and neither unit lies in the block.
    const struct {
        QString text;
        bool arabic;
    } cases[] = {
        {QString(), false},
        {QStringLiteral("Back to work — let's go."), false},
        {QStringLiteral("مرحبا"), true},
        {QStringLiteral("go ") + QChar(0x0600), true},
        {QChar(0x06FF) + QStringLiteral(" end"), true},
        {QString(QChar(0x05FF)), false},           // just below
        {QString(QChar(0x0700)), false},           // just above (Syriac)
        {QString(QChar(0x0750)), false},           // Arabic Supplement lies outside
        {QString(QChar(0xFB50)), false},           // presentation forms too
        {QString::fromUcs4(U"\U0001EE00"), false}, // a scalar beyond 16 bits
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(VorlixViewModel::containsArabicScript(entry.text), entry.arabic)
            << entry.text.toStdString();
    }
}

TEST(VoiceChoice, ArabicTextGetsMajedOtherwiseTheTrimmedTagOrAlex) {
    // The cases show how the voice is chosen. Any character in the block forces Majed whatever the
    // tag. Text with only characters outside the block keeps the tag. The tag is trimmed,
    // including no-break space and line separator, and then compared with "auto" ignoring case. An
    // empty or blank tag also gives Alex. Any other tag, such as "auto voice" or lower-case
    // "victoria", passes through unchanged.
    const struct {
        QString text;
        QString tag;
        QString voice;
    } cases[] = {
        {QStringLiteral("مرحبا بكم"), QStringLiteral("Tom"), QStringLiteral("Majed")},
        {QStringLiteral("drop ") + QChar(0x0645), QStringLiteral("auto"), QStringLiteral("Majed")},
        {QStringLiteral("only ") + QChar(0x0750) + QChar(0x08A0), QStringLiteral("Tom"),
         QStringLiteral("Tom")},
        {QStringLiteral("go"), QStringLiteral("auto"), QStringLiteral("Alex")},
        {QStringLiteral("go"), QStringLiteral("AuTO"), QStringLiteral("Alex")},
        {QStringLiteral("go"), QStringLiteral(" \tAUTO\n "), QStringLiteral("Alex")},
        {QStringLiteral("go"), QString(), QStringLiteral("Alex")},
        {QStringLiteral("go"), QStringLiteral("   \n"), QStringLiteral("Alex")},
        {QStringLiteral("go"), QStringLiteral("  Tom \n"), QStringLiteral("Tom")},
        {QStringLiteral("go"), QStringLiteral("victoria"), QStringLiteral("victoria")},
        {QStringLiteral("go"), QStringLiteral("auto voice"), QStringLiteral("auto voice")},
        {QStringLiteral("go"), QChar(0x00A0) + QStringLiteral("Tom") + QChar(0x2028), QStringLiteral("Tom")},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(VorlixViewModel::pickSayVoiceIdentifier(entry.text, entry.tag), entry.voice)
            << entry.text.toStdString() << " / " << entry.tag.toStdString();
    }
}

TEST(VoiceChoice, VoiceIdentifiersMapToEspeakVoices) {
    // Matching ignores case ("tom" and "VICTORIA" map like their capitalised forms). Unknown,
    // empty and option-like identifiers all fall back to en-us, so the result here is always one
    // of four fixed voices.
    const struct {
        QString identifier;
        QString voice;
    } cases[] = {
        {QStringLiteral("Alex"), QStringLiteral("en-us")},
        {QStringLiteral("Tom"), QStringLiteral("en-us+m3")},
        {QStringLiteral("Victoria"), QStringLiteral("en-us+f3")},
        {QStringLiteral("Majed"), QStringLiteral("ar")},
        {QStringLiteral("tom"), QStringLiteral("en-us+m3")},
        {QStringLiteral("VICTORIA"), QStringLiteral("en-us+f3")},
        {QStringLiteral("Zarvox"), QStringLiteral("en-us")},
        {QString(), QStringLiteral("en-us")},
        {QStringLiteral("--help"), QStringLiteral("en-us")},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(SpeechRenderer::espeakVoice(entry.identifier), entry.voice)
            << entry.identifier.toStdString();
    }
}

// --- rendering with the fake speech program ---

TEST_F(SpeechExportTest, PassesEightArgumentsWithTheTextLastAfterTheEndOfOptions) {
    // Each text would mislead a parser if it were not placed after "--": a preset phrase, an empty
    // string, text shaped like options, and Arabic with a newline. Each must arrive as the single
    // final argument.
    const struct {
        QString text;
        QString voiceIdentifier;
        int wordsPerMinute;
        QString espeakVoice;
    } cases[] = {
        {VorlixViewModel::voicePresets()[0], QStringLiteral("Alex"), 158, QStringLiteral("en-us")},
        {QString(), QStringLiteral("Tom"), 208, QStringLiteral("en-us+m3")},
        {QStringLiteral("-v ar --help"), QStringLiteral("Victoria"), 170, QStringLiteral("en-us+f3")},
        {QStringLiteral("مرحبا\nbye"), QStringLiteral("Majed"), 178, QStringLiteral("ar")},
    };
    // Each case gets its own output file and therefore its own record, so a stale record from an
    // earlier case cannot pass.
    int index = 0;
    for (const auto& entry : cases) {
        const QString path = outputPath(QString::number(index++) + QStringLiteral(".wav"));
        const ExportReports reports =
            exportSpeech(*desk_.model, entry.text, path, entry.wordsPerMinute, entry.voiceIdentifier);
        EXPECT_EQ(reports.count, 1);
        EXPECT_TRUE(reports.made) << entry.text.toStdString();
        // Eight arguments in fixed order: voice, speed, output path, end of options, then the
        // text; the path is the one with a blank and "ü".
        const QStringList expected = {QStringLiteral("-v"), entry.espeakVoice,
                                      QStringLiteral("-s"), QString::number(entry.wordsPerMinute),
                                      QStringLiteral("-w"), path,
                                      QStringLiteral("--"), entry.text};
        EXPECT_EQ(stringsOf(seenBySpeechProgram(path)[QStringLiteral("arguments")]), expected);
    }
}

TEST_F(SpeechExportTest, RenderIsConvertedToFloatAtTheEngineRateKeepingMono) {
    const QString path = outputPath(QStringLiteral("tone.wav"));
    ASSERT_TRUE(exportSpeech(*desk_.model, QStringLiteral("tone"), path, 158, QStringLiteral("Alex")).made);
    QString error;
    const auto file = audio::AudioFile::open(path, &error);
    ASSERT_TRUE(file) << error.toStdString();
    EXPECT_EQ(file->sampleRate(), 44100.0);
    EXPECT_EQ(file->sampleFormat(), audio::SampleFormat::Float32);
    EXPECT_EQ(file->channelCount(), 1);
    // The fake wrote 4410 frames at 22050 Hz: 0.2 s of 440 Hz at half scale.
    EXPECT_NEAR(static_cast<double>(file->frameCount()), 8820.0, 32.0);
    const auto samples = file->readAll(&error);
    ASSERT_TRUE(samples) << error.toStdString();
    // The window runs from frame 500 to frame 7500, inside the 8820 frames, and skips the start;
    // an amplitude of 0.5 shows the conversion kept the level.
    EXPECT_NEAR(test::toneAmplitude(samples->channel(0) + 500, 7000, 440.0), 0.5, 0.02);
}

TEST_F(SpeechExportTest, LcAllIsKeptWhenPresentAndSetWhenMissing) {
    // When LC_ALL is absent, the program receives en_US.UTF-8; when it is present, its value
    // passes through unchanged, even when empty.
    const struct {
        std::optional<QByteArray> ours;
        QString received;
    } cases[] = {
        {std::nullopt, QStringLiteral("en_US.UTF-8")},
        {QByteArray("C.UTF-8"), QStringLiteral("C.UTF-8")},
        {QByteArray("de_DE.UTF-8"), QStringLiteral("de_DE.UTF-8")},
        // An entry without a value is still an entry.
        {QByteArray(""), QString()},
    };
    int index = 0;
    for (const auto& entry : cases) {
        const test::ScopedEnvironmentVariable locale("LC_ALL", entry.ours);
        const QString path =
            outputPath(QStringLiteral("locale") + QString::number(index++) + QStringLiteral(".wav"));
        ASSERT_TRUE(exportSpeech(*desk_.model, QStringLiteral("hi"), path, 158, QStringLiteral("Alex")).made);
        const QJsonValue received = seenBySpeechProgram(path)[QStringLiteral("LC_ALL")];
        // index is already incremented here, so the message counts cases from 1; the first case
        // reports 1.
        ASSERT_TRUE(received.isString()) << "LC_ALL missing for case " << index;
        EXPECT_EQ(received.toString(), entry.received);
    }
}

TEST_F(SpeechExportTest, ExitStatusOtherThanZeroOrNoFileGivesFalse) {
    // "fail" exits with a non-zero status but leaves a file; "nofile" exits cleanly and writes
    // nothing. Both must report false exactly once, and the model leaves the failed program's file
    // in place.
    const struct {
        const char* mode;
        bool fileLeft;
    } cases[] = {{"fail", true}, {"nofile", false}};
    for (const auto& entry : cases) {
        const test::ScopedEnvironmentVariable mode("FAKE_ESPEAK_MODE", QByteArray(entry.mode));
        const QString path = outputPath(QString::fromLatin1(entry.mode) + QStringLiteral(".wav"));
        const ExportReports reports =
            exportSpeech(*desk_.model, QStringLiteral("hi"), path, 158, QStringLiteral("Alex"));
        EXPECT_EQ(reports.count, 1) << entry.mode;
        EXPECT_FALSE(reports.made) << entry.mode;
        EXPECT_EQ(QFileInfo::exists(path), entry.fileLeft) << entry.mode;
    }
}

TEST_F(SpeechExportTest, ProgramThatCannotBeStartedGivesFalse) {
    // A desk of its own, pointed at a path inside work_ that does not exist, so the process cannot
    // be started.
    SpeechDesk desk(work_.filePath(QStringLiteral("no-such-program")));
    const QString path = outputPath(QStringLiteral("none.wav"));
    const ExportReports reports =
        exportSpeech(*desk.model, QStringLiteral("hi"), path, 158, QStringLiteral("Alex"));
    EXPECT_EQ(reports.count, 1);
    EXPECT_FALSE(reports.made);
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST_F(SpeechExportTest, RenderThatCannotBeConvertedIsLeftAsWrittenAndStillReported) {
    // In this mode the fake writes bytes that no audio reader accepts; the render still counts as
    // made, and the file is kept byte for byte.
    const test::ScopedEnvironmentVariable mode("FAKE_ESPEAK_MODE", QByteArray("junk"));
    test::LogCapture log("vorlix.audio");
    const QString path = outputPath(QStringLiteral("junk.wav"));
    const ExportReports reports =
        exportSpeech(*desk_.model, QStringLiteral("hi"), path, 158, QStringLiteral("Alex"));
    EXPECT_TRUE(reports.made);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("this is no audio file ").repeated(8));
    // Exactly one line is logged under the "vorlix.audio" category, naming the file that was left
    // unconverted.
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines().front().startsWith(QStringLiteral("Vorlix: speech file left unconverted: ")));
}

// Speech whose converted file cannot be written for want of room (a file-size limit stands in for
// a full disk) is a failed render: the program's own file stays whole and nothing half-written is
// left beside it.
TEST_F(SpeechExportTest, SpeechThatCannotBeWrittenFailsTheRenderAndLeavesNoHalfFile) {
    // The program writes 8.7 KiB; its speech converted takes 34.5 KiB.
    struct Case {
        const char* what;
        rlim_t limit;
    };
    // 16 × 1024 = 16384 and 34 × 1024 = 34816 bytes both exceed the 8.7 KiB the program writes, so
    // its own write succeeds. Both are below the 35328 bytes of 34.5 KiB, so the conversion fails,
    // once early and once close to its end.
    const Case cases[] = {{"a limit midway", 16 * 1024}, {"a limit near the end", 34 * 1024}};
    int index = 0;
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        // Gives "full0.wav" and then "full1.wav", so the cases do not share files.
        const QString name = QStringLiteral("full%1.wav").arg(index++);
        const QString path = outputPath(name);
        test::LogCapture log("vorlix.audio");
        ExportReports reports;
        {
            // The limit holds only inside this block, so opening and listing the files afterwards
            // is not restricted.
            const test::FileSizeLimit limit(row.limit);
            ASSERT_TRUE(limit.active());
            reports = exportSpeech(*desk_.model, QStringLiteral("hi"), path, 158, QStringLiteral("Alex"));
        }
        EXPECT_EQ(reports.count, 1);
        EXPECT_FALSE(reports.made);
        QString error;
        const auto file = audio::AudioFile::open(path, &error);
        ASSERT_TRUE(file) << error.toStdString();
        // The output is still the program's own 22050 Hz file of 4410 frames: the failed
        // conversion did not replace it or cut it short.
        EXPECT_EQ(file->sampleRate(), 22050.0);
        EXPECT_EQ(file->frameCount(), 4410);
        // Listing with Hidden and System, filtered on the name, would also show a dot-file or
        // other partial copy; only the output and its record may remain.
        EXPECT_EQ(QDir(work_.path())
                      .entryList({QStringLiteral("*") + name + QStringLiteral("*")},
                                 QDir::Files | QDir::Hidden | QDir::System),
                  (QStringList{QFileInfo(path).fileName(), QFileInfo(path).fileName() + ".seen.json"}));
        ASSERT_EQ(log.lines().size(), 1);
        EXPECT_TRUE(log.lines().front().startsWith(QStringLiteral("Vorlix: speech render failed: ")));
        // "File too large" is the system's text for a write beyond the file-size limit, and the
        // log line carries it at the end.
        EXPECT_TRUE(log.lines().front().endsWith(QStringLiteral(": File too large")))
            << log.lines().front().toStdString();
    }
}

TEST_F(SpeechExportTest, MainThreadRunsOnWhileTheProgramSpeaks) {
    const QString go = work_.filePath(QStringLiteral("go"));
    // In "wait:" mode the fake blocks until the named file exists.
    const test::ScopedEnvironmentVariable mode("FAKE_ESPEAK_MODE", (QStringLiteral("wait:") + go).toUtf8());
    const QString path = outputPath(QStringLiteral("slow.wav"));
    std::optional<bool> made;
    desk_.model->runSayExport(QStringLiteral("hi"), path, 158, QStringLiteral("Alex"),
                              [&](bool value) { made = value; });
    // runSayExport has already returned while the program still waits, so the callback cannot have
    // run yet.
    EXPECT_FALSE(made);
    // Nor does the render hold a thread of Qt's global pool, which Qt's painter borrows.
    EXPECT_EQ(QThreadPool::globalInstance()->activeThreadCount(), 0);
    // The program waits for `go`, which only this thread's event loop creates.
    QTimer::singleShot(100, [&] { QFile(go).open(QIODevice::WriteOnly); });
    // The timer fires only while this thread's event loop turns, so success shows the wait never
    // blocked the main thread.
    ASSERT_TRUE(waitUntil([&] { return made.has_value(); }, kRenderTimeoutMs));
    EXPECT_TRUE(QFileInfo::exists(go));
    EXPECT_TRUE(*made);
}

TEST_F(SpeechExportTest, RenderEndingAfterTheModelIsGoneReportsToNoOne) {
    const QString go = work_.filePath(QStringLiteral("go"));
    // Holds the program back, so the model can be destroyed while the render is still running.
    const test::ScopedEnvironmentVariable mode("FAKE_ESPEAK_MODE", (QStringLiteral("wait:") + go).toUtf8());
    const QString path = outputPath(QStringLiteral("orphan.wav"));
    bool reported = false;
    desk_.model->runSayExport(QStringLiteral("hi"), path, 158, QStringLiteral("Alex"),
                              [&](bool) { reported = true; });
    // The model goes first, and only then may the program write its file.
    desk_.model.reset();
    QFile(go).open(QIODevice::WriteOnly);
    // The render itself still completes: the file appears, converted, and nobody hears of it.
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto file = audio::AudioFile::open(path);
            // Float32 shows the conversion step ran too, not just the program.
            return file && file->sampleFormat() == audio::SampleFormat::Float32;
        },
        kRenderTimeoutMs));
    // Lets any queued report be delivered before checking that none arrived.
    test::spinEventLoop(100);
    EXPECT_FALSE(reported);
}

// --- loading ---

namespace {

class VoiceLoaderTest : public ::testing::Test {
  protected:
    // Writes the buffer as a WAV file in the given format and reopens it. It uses EXPECT rather
    // than ASSERT because it returns a value; callers ASSERT the result.
    std::shared_ptr<audio::AudioFile> writeAndOpen(const QString& name, const audio::AudioBuffer& buffer,
                                                   WavSampleFormat format) {
        const QString path = dir_.filePath(name);
        EXPECT_TRUE(test::writeWav(path, buffer, format));
        QString error;
        auto file = audio::AudioFile::open(path, &error);
        EXPECT_TRUE(file) << error.toStdString();
        return file;
    }

    QTemporaryDir dir_;
};

// Different signals on each channel, so a swap or a copy shows.
audio::AudioBuffer distinctChannels(int channels, audio::FrameCount frames, double sampleRate) {
    // Channel c holds 0.4·sin(0.01·(c+1)·i) + 0.01·c. At frame 0, channel 0 is 0 and channel 1 is
    // 0.01, so no two channels are equal.
    audio::AudioBuffer buffer(channels, frames, sampleRate);
    for (int channel = 0; channel < channels; ++channel) {
        for (audio::FrameCount i = 0; i < frames; ++i) {
            buffer.channel(channel)[i] =
                0.4f * static_cast<float>(std::sin(0.01 * (channel + 1) * static_cast<double>(i))) +
                0.01f * static_cast<float>(channel);
        }
    }
    return buffer;
}

} // namespace

TEST_F(VoiceLoaderTest, EmptyRenderGives2048SilentFramesInTheEngineFormat) {
    // A zero-frame 22050 Hz int16 file would be refused if it had frames. Emptiness is handled
    // before the format check and gives silence instead of an error.
    const auto file =
        writeAndOpen(QStringLiteral("empty.wav"), audio::AudioBuffer(1, 0, 22050.0), WavSampleFormat::Int16);
    ASSERT_TRUE(file);
    ASSERT_EQ(file->frameCount(), 0);
    const auto result = VorlixViewModel::voiceBufferMatchingEngine(*file);
    EXPECT_FALSE(result.error);
    ASSERT_TRUE(result.buffer);
    EXPECT_EQ(result.buffer->frameCount(), 2048);
    EXPECT_TRUE(result.buffer->isStandardFormat());
    EXPECT_EQ(result.buffer->peakMagnitude(), 0.0f);
}

// An odd frame count of 3001, compared for exact equality on both channels, shows a plain copy
// with no resampling or gain.
TEST_F(VoiceLoaderTest, MonoFloatAtTheEngineRateIsCopiedToBothChannels) {
    const audio::AudioBuffer mono = distinctChannels(1, 3001, 44100.0);
    const auto file = writeAndOpen(QStringLiteral("mono.wav"), mono, WavSampleFormat::Float32);
    ASSERT_TRUE(file);
    const auto result = VorlixViewModel::voiceBufferMatchingEngine(*file);
    EXPECT_FALSE(result.error);
    ASSERT_TRUE(result.buffer);
    ASSERT_EQ(result.buffer->frameCount(), 3001);
    EXPECT_TRUE(result.buffer->isStandardFormat());
    for (int channel = 0; channel < 2; ++channel) {
        for (audio::FrameCount i = 0; i < 3001; ++i) {
            ASSERT_EQ(result.buffer->channel(channel)[i], mono.channel(0)[i])
                << "channel " << channel << " frame " << i;
        }
    }
}

TEST_F(VoiceLoaderTest, StereoFloatAtTheEngineRateIsReturnedAsRead) {
    const audio::AudioBuffer stereo = distinctChannels(2, 2500, 44100.0);
    const auto file = writeAndOpen(QStringLiteral("stereo.wav"), stereo, WavSampleFormat::Float32);
    ASSERT_TRUE(file);
    const auto result = VorlixViewModel::voiceBufferMatchingEngine(*file);
    EXPECT_FALSE(result.error);
    ASSERT_TRUE(result.buffer);
    ASSERT_EQ(result.buffer->frameCount(), 2500);
    // A result of -1 means the two buffers have no differing sample.
    EXPECT_EQ(test::firstDifference(*result.buffer, stereo), -1);
}

TEST_F(VoiceLoaderTest, AnyOtherFormatIsRefusedWithCode5) {
    // Each case breaks exactly one of the three conditions (rate 44100, float samples, one or two
    // channels), and each gets the same code and text.
    const struct {
        const char* name;
        int channels;
        double sampleRate;
        WavSampleFormat format;
    } cases[] = {
        {"mono-22050-float", 1, 22050.0, WavSampleFormat::Float32},
        {"mono-22050-int16", 1, 22050.0, WavSampleFormat::Int16}, // what espeak-ng itself writes
        {"mono-44100-int16", 1, 44100.0, WavSampleFormat::Int16},
        {"stereo-44100-int16", 2, 44100.0, WavSampleFormat::Int16},
        {"stereo-48000-float", 2, 48000.0, WavSampleFormat::Float32},
        {"three-44100-float", 3, 44100.0, WavSampleFormat::Float32},
    };
    for (const auto& entry : cases) {
        const auto file =
            writeAndOpen(QString::fromLatin1(entry.name) + QStringLiteral(".wav"),
                         distinctChannels(entry.channels, 1000, entry.sampleRate), entry.format);
        ASSERT_TRUE(file) << entry.name;
        const auto result = VorlixViewModel::voiceBufferMatchingEngine(*file);
        EXPECT_FALSE(result.buffer) << entry.name;
        ASSERT_TRUE(result.error) << entry.name;
        EXPECT_EQ(result.error->code, 5) << entry.name;
        EXPECT_EQ(result.error->description, QStringLiteral("Unsupported speech format from espeak-ng."));
    }
}

TEST_F(VoiceLoaderTest, LengthBeyondA32BitFrameCountIsRefusedWithCode2BeforeReading) {
    // An RF64 header stating 2^33 mono float frames, with almost nothing behind it.
    const std::uint64_t frames = 1ull << 33;
    QByteArray bytes;
    // Appends the value little-endian in size bytes; put(28, 4) appends the bytes 1C 00 00 00.
    auto put = [&bytes](std::uint64_t value, int size) {
        for (int i = 0; i < size; ++i) {
            bytes.append(static_cast<char>((value >> (8 * i)) & 0xFF));
        }
    };
    bytes.append("RF64");
    // All-ones in a 32-bit RIFF size field tells an RF64 reader to take the real sizes from the
    // ds64 chunk.
    put(0xFFFFFFFF, 4);
    bytes.append("WAVEds64");
    // The ds64 body is 28 bytes: RIFF size (8), data size (8), sample count (8) and table length
    // (4).
    put(28, 4);
    put(frames * 4 + 100, 8);
    put(frames * 4, 8);
    put(frames, 8);
    put(0, 4);
    bytes.append("fmt ");
    put(16, 4);
    // Format tag 3 is IEEE float; then one channel at 44100 Hz, 176400 bytes per second, 4-byte
    // frames of 32 bits.
    put(3, 2);
    put(1, 2);
    put(44100, 4);
    put(44100 * 4, 4);
    put(4, 2);
    put(32, 2);
    bytes.append("data");
    put(0xFFFFFFFF, 4);
    bytes.append(4096, '\0');
    const QString path = dir_.filePath(QStringLiteral("long.wav"));
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    out.close();

    const auto file = audio::AudioFile::open(path);
    ASSERT_TRUE(file);
    // The reader trusts the ds64 count, so the refusal has to come from voiceBufferMatchingEngine
    // itself.
    ASSERT_GT(file->frameCount(), static_cast<audio::FrameCount>(UINT32_MAX));
    const auto result = VorlixViewModel::voiceBufferMatchingEngine(*file);
    EXPECT_FALSE(result.buffer);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->code, 2);
    EXPECT_EQ(result.error->description, QStringLiteral("Could not allocate buffer."));
}

TEST_F(VoiceLoaderTest, ReadErrorPassesOnAsCode0WithTheFilesText) {
    const auto file = writeAndOpen(QStringLiteral("gone.wav"), distinctChannels(1, 1000, 44100.0),
                                   WavSampleFormat::Float32);
    ASSERT_TRUE(file);
    // The file is opened first and then removed, so opening succeeds but reading fails.
    ASSERT_TRUE(QFile::remove(file->path()));
    QString expected;
    // Reading directly captures the reader's own error text, which the loader must pass on
    // unchanged.
    ASSERT_FALSE(file->readAll(&expected));
    const auto result = VorlixViewModel::voiceBufferMatchingEngine(*file);
    EXPECT_FALSE(result.buffer);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->code, 0);
    EXPECT_FALSE(expected.isEmpty());
    EXPECT_EQ(result.error->description, expected);
}

// --- phrases and voice-character presets ---

TEST(VoicePresets, SpeakPresetSelectsAPhraseInsideTheListOnly) {
    ModelFixture desk;
    VorlixViewModel& model = *desk.model;
    // Valid indices run from 0 to 10; index 3 sets a known phrase, which the out-of-range calls
    // below must leave untouched.
    model.speakPreset(3);
    EXPECT_EQ(model.voicePhrase.get(), QStringLiteral("That email can wait — vibe first."));
    // -1 and 11 sit just outside the range, and INT_MIN and INT_MAX test the extremes; each is
    // ignored without changing the phrase.
    for (const int outside : {-1, 11, INT_MIN, INT_MAX}) {
        model.speakPreset(outside);
        EXPECT_EQ(model.voicePhrase.get(), QStringLiteral("That email can wait — vibe first.")) << outside;
    }
    model.speakPreset(10);
    EXPECT_EQ(model.voicePhrase.get(), QStringLiteral("If you’re not on comms, you’re off the air."));
    model.speakPreset(0);
    EXPECT_EQ(model.voicePhrase.get(), QStringLiteral("Back to work — let's go."));
    // Choosing a phrase speaks nothing and builds nothing.
    model.speakCustomDrop();
    EXPECT_FALSE(model.isAudioGraphBuilt());
}

TEST(VoicePresets, PresetsSetTheVoiceMembersAndApplyThemAtOnce) {
    // The cases show how each preset treats the values already set. Military raises warm and horn
    // to at least 2.8 and 3.0, and caps the drive at 1.0 (1.4 becomes 1.0). Smurf moves the drive
    // rather than fixing it (0.9 becomes 0.45, 0.0 becomes 0.12). Reset restores only pitch, rate
    // and tag. Sahara changes tone only, keeps a lower dry air (-5 stays), and caps a bus level of
    // 1.3 at 1.25.
    struct Voice {
        double pitch, rate;
        QString tag;
        double warm, horn, dryAir, bold, busLevel;
    };
    const struct {
        const char* name;
        std::function<void(VorlixViewModel&)> before;
        void (VorlixViewModel::*preset)();
        Voice expected;
    } cases[] = {
        {"military",
         {},
         &VorlixViewModel::applyMilitaryVoiceCharacterPreset,
         {-560.0, 0.9, QStringLiteral("Tom"), 2.8, 3.0, -1.0, 0.38, 1.05}},
        {"military keeps higher values",
         [](VorlixViewModel& m) {
             m.voiceHornDB = 5.0;
             m.voiceWarmDB = 4.0;
             m.voiceBoldDrive = 1.4;
         },
         &VorlixViewModel::applyMilitaryVoiceCharacterPreset,
         {-560.0, 0.9, QStringLiteral("Tom"), 4.0, 5.0, -1.0, 1.0, 1.05}},
        {"smurf",
         {},
         &VorlixViewModel::applyMorphSmurfVoiceCharacterPreset,
         {820.0, 1.07, QStringLiteral("Victoria"), 2.5, 2.0, 0.5, 0.28, 1.05}},
        {"smurf lowers the drive",
         [](VorlixViewModel& m) { m.voiceBoldDrive = 0.9; },
         &VorlixViewModel::applyMorphSmurfVoiceCharacterPreset,
         {820.0, 1.07, QStringLiteral("Victoria"), 2.5, 2.0, 0.5, 0.45, 1.05}},
        {"smurf raises the drive",
         [](VorlixViewModel& m) { m.voiceBoldDrive = 0.0; },
         &VorlixViewModel::applyMorphSmurfVoiceCharacterPreset,
         {820.0, 1.07, QStringLiteral("Victoria"), 2.5, 2.0, 0.5, 0.12, 1.05}},
        {"reset after military",
         [](VorlixViewModel& m) { m.applyMilitaryVoiceCharacterPreset(); },
         &VorlixViewModel::resetVoiceCharacterMorph,
         {0.0, 1.0, QStringLiteral("auto"), 2.8, 3.0, -1.0, 0.38, 1.05}},
        {"sahara",
         {},
         &VorlixViewModel::applySaharaVoiceTonePreset,
         {0.0, 1.0, QStringLiteral("auto"), 4.0, 3.2, -2.0, 0.48, 1.08}},
        {"sahara caps the bus level",
         [](VorlixViewModel& m) { m.voiceBusLevel = 1.3; },
         &VorlixViewModel::applySaharaVoiceTonePreset,
         {0.0, 1.0, QStringLiteral("auto"), 4.0, 3.2, -2.0, 0.48, 1.25}},
        {"sahara keeps the character",
         [](VorlixViewModel& m) {
             m.applyMorphSmurfVoiceCharacterPreset();
             m.voiceDryAirDB = -5.0;
         },
         &VorlixViewModel::applySaharaVoiceTonePreset,
         {820.0, 1.07, QStringLiteral("Victoria"), 4.0, 3.2, -5.0, 0.48, 1.08}},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        ModelFixture desk;
        VorlixViewModel& model = *desk.model;
        // The graph is built first, so the node checks below have nodes to read.
        model.prepareAudioEngineIfNeeded();
        if (entry.before) {
            entry.before(model);
        }
        (model.*entry.preset)();
        const Voice& want = entry.expected;
        EXPECT_DOUBLE_EQ(model.voiceMorphPitchCents, want.pitch);
        EXPECT_DOUBLE_EQ(model.voiceMorphRate, want.rate);
        EXPECT_EQ(model.voiceSayVoiceTag.get(), want.tag);
        EXPECT_DOUBLE_EQ(model.voiceWarmDB, want.warm);
        EXPECT_DOUBLE_EQ(model.voiceHornDB, want.horn);
        EXPECT_DOUBLE_EQ(model.voiceDryAirDB, want.dryAir);
        EXPECT_DOUBLE_EQ(model.voiceBoldDrive, want.bold);
        EXPECT_DOUBLE_EQ(model.voiceBusLevel, want.busLevel);
        // Applied to the voice bus at once, without waiting for the throttled apply.
        const auto nodes = model.audioNodes();
        EXPECT_FLOAT_EQ(nodes.voiceTimePitch->pitch(), static_cast<float>(want.pitch));
        EXPECT_FLOAT_EQ(nodes.voiceTimePitch->rate(), static_cast<float>(want.rate));
        EXPECT_FLOAT_EQ(nodes.voiceToneEQ->unit().gain(0), static_cast<float>(want.warm));
        EXPECT_FLOAT_EQ(nodes.voiceToneEQ->unit().gain(1), static_cast<float>(want.horn));
        EXPECT_FLOAT_EQ(nodes.voiceToneEQ->unit().gain(2), static_cast<float>(want.dryAir));
        // The wet/dry mix is the drive times 48; military's 0.38 gives 18.24.
        EXPECT_FLOAT_EQ(nodes.voiceDistortion->unit().wetDryMix(), static_cast<float>(want.bold * 48.0));
        EXPECT_FLOAT_EQ(nodes.voiceBusMixer->volume(), static_cast<float>(want.busLevel));
    }
}

// --- playing on the voice bus ---

namespace {

// A file standing for a rendered drop; only its existence matters to the player.
QString makeDropFile(const QTemporaryDir& dir, const QString& name) {
    const QString path = dir.filePath(name);
    QFile file(path);
    // Only the file's existence matters, so four bytes are enough.
    file.open(QIODevice::WriteOnly);
    file.write("drop");
    return path;
}

std::shared_ptr<const audio::AudioBuffer> sineDrop(double frequency, double seconds) {
    // Amplitude 0.4 at 44100 Hz; 3.0 seconds gives 132300 frames.
    return std::make_shared<const audio::AudioBuffer>(
        test::makeSine(frequency, 0.4f, static_cast<audio::FrameCount>(seconds * 44100.0)));
}

} // namespace

TEST(VoiceDropPlayback, SecondDropCutsTheFirstAndDeletesItsFile) {
    ModelFixture desk;
    VorlixViewModel& model = *desk.model;
    // Set before the graph is built, so the distortion adds no harmonics that would disturb the
    // tone measurements.
    model.voiceBoldDrive = 0.0; // no distortion harmonics in the measurement
    model.prepareAudioEngineIfNeeded();
    QTemporaryDir dir;
    const QString first = makeDropFile(dir, QStringLiteral("first.wav"));
    const QString second = makeDropFile(dir, QStringLiteral("second.wav"));

    model.scheduleVoiceBuffer(sineDrop(300.0, 3.0), first);
    audio::AudioBuffer out = desk.render(22050);
    // Measures the second half of the first 22050 frames, where the 300 Hz drop is playing.
    EXPECT_GT(test::toneAmplitude(out.channel(0) + 11025, 11025, 300.0), 0.05);
    test::spinEventLoop(20);
    // While the first drop still plays, its file must still exist.
    EXPECT_TRUE(QFileInfo::exists(first));

    model.scheduleVoiceBuffer(sineDrop(1000.0, 3.0), second);
    out = desk.render(44100);
    EXPECT_TRUE(waitUntil([&] { return !QFileInfo::exists(first); }));
    EXPECT_TRUE(QFileInfo::exists(second));
    // The tail is the second half of this render; the 300 Hz level below 0.002 shows the first
    // drop was cut completely.
    const float* tail = out.channel(0) + 22050;
    EXPECT_GT(test::toneAmplitude(tail, 22050, 1000.0), 0.05);
    EXPECT_LT(test::toneAmplitude(tail, 22050, 300.0), 0.002);

    // The second plays to its end, then its file goes too.
    desk.render(3 * 44100);
    EXPECT_TRUE(waitUntil([&] { return !QFileInfo::exists(second); }));
}

TEST(VoiceDropPlayback, DropThatCannotBeScheduledDeletesItsFileAtOnce) {
    ModelFixture desk;
    QTemporaryDir dir;
    const QString path = makeDropFile(dir, QStringLiteral("early.wav"));
    // The graph was never built: nothing will ever play it.
    desk.model->scheduleVoiceBuffer(sineDrop(440.0, 0.5), path);
    // Checked with no waiting: the file goes during the call itself.
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST(VoiceDropPlayback, FileOfADropStillPlayingGoesWithTheModel) {
    ModelFixture desk;
    desk.model->prepareAudioEngineIfNeeded();
    QTemporaryDir dir;
    const QString path = makeDropFile(dir, QStringLiteral("playing.wav"));
    desk.model->scheduleVoiceBuffer(sineDrop(440.0, 5.0), path);
    // 4410 frames is 0.1 s of a 5 s drop, so it is still playing when the model is reset.
    desk.render(4410);
    test::spinEventLoop(20);
    ASSERT_TRUE(QFileInfo::exists(path));
    desk.model.reset();
    // Destroying the model alone removes the file, with no event loop turned afterwards.
    EXPECT_FALSE(QFileInfo::exists(path));
}

// --- a real espeak-ng drop ---

TEST(RealSpeech, EspeakNgDropPlaysOnTheVoiceBusAndItsFileIsDeleted) {
    ModelFixture desk; // no speech command given: espeak-ng itself
    VorlixViewModel& model = *desk.model;
    const QString path = desk.documents.filePath(QStringLiteral("voice drop.wav"));
    const QString phrase = model.voicePhrase;
    // The default phrase has no Arabic-block character and the default tag resolves to Alex, so
    // the real program receives the en-us voice.
    const QString voice = VorlixViewModel::pickSayVoiceIdentifier(phrase, model.voiceSayVoiceTag);
    ASSERT_EQ(voice, QStringLiteral("Alex"));
    const int wordsPerMinute = voiceProfileValues(model.voiceProfile).sayWordsPerMinute;
    const ExportReports reports = exportSpeech(model, phrase, path, wordsPerMinute, voice);
    ASSERT_TRUE(reports.made);

    QString error;
    const auto file = audio::AudioFile::open(path, &error);
    ASSERT_TRUE(file) << error.toStdString();
    EXPECT_EQ(file->sampleRate(), 44100.0);
    EXPECT_EQ(file->sampleFormat(), audio::SampleFormat::Float32);
    EXPECT_EQ(file->channelCount(), 1);
    const auto loaded = VorlixViewModel::voiceBufferMatchingEngine(*file);
    ASSERT_FALSE(loaded.error) << loaded.error->code << " " << loaded.error->description.toStdString();
    ASSERT_TRUE(loaded.buffer);
    const audio::FrameCount dropFrames = loaded.buffer->frameCount();
    EXPECT_GT(dropFrames, 22050); // a phrase of several words lasts well over half a second
    EXPECT_GT(loaded.buffer->peakMagnitude(), 0.1f);

    model.prepareAudioEngineIfNeeded();
    const audio::AudioBuffer before = desk.render(4410);
    EXPECT_EQ(before.peakMagnitude(), 0.0f);

    model.scheduleVoiceBuffer(loaded.buffer, path);
    // Render in meter ticks, letting the meter clock run alongside.
    const auto tick =
        static_cast<audio::FrameCount>(std::lround(VorlixViewModel::meterIntervalSeconds * 44100.0));
    double loudestMeter = 0.0;
    double sumOfSquares = 0.0;
    audio::FrameCount rendered = 0;
    // Renders one second past the drop's length, so it ends and its file can be deleted.
    while (rendered < dropFrames + 44100) {
        const audio::AudioBuffer block = desk.render(tick);
        for (int channel = 0; channel < 2; ++channel) {
            const double level = test::rms(block.channel(channel), static_cast<std::size_t>(tick));
            // rms² × tick restores each channel's sum of squares for the block, so the total below
            // is an exact RMS over many blocks.
            sumOfSquares += level * level * static_cast<double>(tick);
        }
        rendered += tick;
        // The meter reads levels on the manual clock, so each tick's time must advance alongside
        // the render.
        desk.clock->advance(VorlixViewModel::meterIntervalSeconds);
        loudestMeter = std::max(loudestMeter, model.meterVoice.get());
    }
    EXPECT_GT(loudestMeter, 0.02);
    // The divisor counts both channels over the drop's frames only, so the trailing silence does
    // not dilute the average.
    EXPECT_GT(std::sqrt(sumOfSquares / static_cast<double>(2 * dropFrames)), 0.01);
    EXPECT_TRUE(waitUntil([&] { return !QFileInfo::exists(path); }));
}
