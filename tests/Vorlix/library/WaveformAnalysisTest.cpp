/*
 * Tests the waveform summary made by analyzeWaveformFile and WaveformAccumulator: root-mean-square
 * values of channel 0 over chunks of a fixed frame count, each times 4 and capped at 1. Test audio
 * is written as float WAV, encoded by ffmpeg, or built byte by byte, and each result is compared
 * with directSummary, a reference computed over samples held whole. The tests cover the length
 * rule, which channel is read, failures and their log lines, streaming against whole-file
 * decoding, how samples are cut, concurrent runs and bounded memory.
 */
#include "Vorlix/library/WaveformAnalysis.h"
#include "Vorlix/support/LogCapture.h"
#include "Vorlix/support/SpecialFiles.h"
#include "audio/files/AudioFile.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <thread>

namespace vorlix {
namespace {

using audio::AudioBuffer;
using audio::FrameCount;

// The summary straight from its definition, over samples held whole.
QList<float> directSummary(const float* samples, FrameCount count, FrameCount statedLength) {
    // The chunk size comes from the stated length, not from the frames actually given, floored and
    // at least 1: 1199 frames gives 5 per chunk and 240 values, and 399 gives 1 per chunk and 399
    // values.
    const FrameCount chunk = std::max<FrameCount>(1, statedLength / 200);
    QList<float> values;
    // count may be below statedLength, as after a short read, so the summary stops at the last
    // frame given and its last chunk may be partial.
    for (FrameCount start = 0; start < count; start += chunk) {
        const FrameCount end = std::min(start + chunk, count);
        float sum = 0.0f;
        for (FrameCount i = start; i < end; ++i) {
            sum += samples[i] * samples[i];
        }
        // A partial chunk is averaged over its own length. A constant 0.1 gives 0.4, and ±0.25
        // gives exactly 1.0, the point where values saturate.
        values << std::min(1.0f, std::sqrt(sum / static_cast<float>(end - start)) * 4.0f);
    }
    return values;
}

// What the whole-file route gives: the file decoded at once, channel 0, up to its stated length.
QList<float> wholeFileSummary(const QString& path) {
    const auto file = audio::AudioFile::open(path);
    // On a failed open or read the EXPECTs fail, and the empty list then differs from any real
    // summary.
    EXPECT_TRUE(file);
    if (!file) {
        return {};
    }
    const auto buffer = file->readAll();
    EXPECT_TRUE(buffer.has_value());
    const FrameCount stated = file->frameCount();
    // Only min(stated, decoded) frames are summarised, while the chunk size still comes from the
    // stated length, matching the streaming route.
    return directSummary(buffer->channel(0), std::min(stated, buffer->frameCount()), stated);
}

class WaveformAnalysisTest : public ::testing::Test {
  protected:
    QString writeFloatWav(const QString& name, const AudioBuffer& buffer) {
        const QString path = folder_.filePath(name);
        // Float32 keeps the samples exact, so summaries can be compared with EXPECT_EQ rather than
        // within a tolerance.
        EXPECT_TRUE(test::writeWav(path, buffer, test::WavSampleFormat::Float32));
        return path;
    }

    // A mono buffer with a different value in every frame, some above the point where the summary
    // saturates.
    static AudioBuffer ramp(FrameCount frames) {
        AudioBuffer buffer(1, frames);
        for (FrameCount i = 0; i < frames; ++i) {
            // Magnitudes reach 96/300 = 0.32, which times 4 is 1.28, so some single-frame values
            // are capped at 1.
            buffer.channel(0)[i] = static_cast<float>((i % 2 == 0 ? 1 : -1) * (i % 97)) / 300.0f;
        }
        return buffer;
    }

    QString encode(const QString& name, const QString& source, const QStringList& options) {
        const QString path = folder_.filePath(name);
        QProcess ffmpeg;
        // Audio comes from ffmpeg's lavfi generator; a failed run is reported with ffmpeg's
        // stderr, but the path is still returned.
        ffmpeg.start(QStringLiteral("ffmpeg"), QStringList{"-v", "error", "-y", "-f", "lavfi", "-i", source} +
                                                   options + QStringList{path});
        EXPECT_TRUE(ffmpeg.waitForFinished(120000) && ffmpeg.exitCode() == 0)
            << ffmpeg.readAllStandardError().toStdString();
        return path;
    }

    // Catches what the analysis logs under this category, so tests can demand one failure line or
    // none.
    test::LogCapture log_{"vorlix.library"};
    QTemporaryDir folder_;
};

TEST_F(WaveformAnalysisTest, FollowsTheLengthRule) {
    struct Case {
        FrameCount frames;
        qsizetype values;
    };
    for (const Case row :
         {Case{1, 1}, Case{150, 150}, Case{399, 399}, Case{400, 200}, Case{401, 201}, Case{599, 300},
          Case{600, 200}, Case{1199, 240}, Case{44000, 200}, Case{44100, 201}}) {
        SCOPED_TRACE(row.frames);
        const AudioBuffer buffer = ramp(row.frames);
        const auto summary = analyzeWaveformFile(writeFloatWav(QStringLiteral("ramp.wav"), buffer));
        ASSERT_TRUE(summary.has_value());
        EXPECT_EQ(summary->size(), row.values);
        // The stated length equals the frames written, so the reference uses the same chunk size
        // as the file route.
        EXPECT_EQ(*summary, directSummary(buffer.channel(0), row.frames, row.frames));
    }
    // Below 400 frames each value is one sample's.
    const AudioBuffer short150 = ramp(150);
    const auto summary = analyzeWaveformFile(writeFloatWav(QStringLiteral("short.wav"), short150));
    ASSERT_TRUE(summary.has_value());
    for (int i = 0; i < 150; ++i) {
        // With one sample per chunk the root mean square is just |x|.
        EXPECT_EQ(summary->at(i), std::min(1.0f, 4.0f * std::abs(short150.channel(0)[i]))) << i;
    }
    // 401 frames: the last value is the last sample's alone.
    const AudioBuffer odd = ramp(401);
    const auto oddSummary = analyzeWaveformFile(writeFloatWav(QStringLiteral("odd.wav"), odd));
    ASSERT_TRUE(oddSummary.has_value());
    // 200 chunks of 2 cover frames 0 to 399, leaving frame 400 as its own chunk.
    EXPECT_EQ(oddSummary->last(), std::min(1.0f, 4.0f * std::abs(odd.channel(0)[400])));
    EXPECT_TRUE(log_.lines().isEmpty());
}

TEST_F(WaveformAnalysisTest, OneMinuteGivesTwoHundredChunks) {
    const FrameCount frames = 44100 * 60;
    // 2,646,000 frames / 200 = 13230 per chunk, so the halfway mark falls exactly after chunk 100.
    EXPECT_EQ(WaveformAccumulator(frames).chunkFrames(), 13230);
    AudioBuffer buffer(2, frames);
    std::fill_n(buffer.channel(0), frames, 0.1f);
    for (FrameCount i = 0; i < frames; ++i) {
        // The second half of the left channel is loud enough to saturate; the right one is ignored.
        if (i >= frames / 2) {
            buffer.channel(0)[i] = i % 2 == 0 ? 0.25f : -0.25f;
        }
        // The right channel is loud throughout; a summary that read it would not show the 0.4
        // first half.
        buffer.channel(1)[i] = 0.9f;
    }
    const auto summary = analyzeWaveformFile(writeFloatWav(QStringLiteral("minute.wav"), buffer));
    ASSERT_TRUE(summary.has_value());
    ASSERT_EQ(summary->size(), 200);
    for (int i = 0; i < 100; ++i) {
        EXPECT_NEAR(summary->at(i), 0.4f, 1e-5f) << i;
    }
    for (int i = 100; i < 200; ++i) {
        EXPECT_EQ(summary->at(i), 1.0f) << i;
    }
}

TEST_F(WaveformAnalysisTest, ReadsOnlyTheFirstChannel) {
    AudioBuffer buffer(2, 44000);
    std::fill_n(buffer.channel(1), 44000, 0.8f);
    const auto summary = analyzeWaveformFile(writeFloatWav(QStringLiteral("right.wav"), buffer));
    ASSERT_TRUE(summary.has_value());
    // 44000 frames / 200 gives 220 per chunk and exactly 200 values; all zero shows the loud right
    // channel had no effect.
    EXPECT_EQ(*summary, QList<float>(200, 0.0f));
}

TEST_F(WaveformAnalysisTest, GivesNothingForWhatIsNotAudio) {
    const QString text = folder_.filePath(QStringLiteral("notes.mp3"));
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Text under an audio file's extension must fail on its content, with one log line.
    file.write("These are the set notes, not a song.\n");
    file.close();
    EXPECT_FALSE(analyzeWaveformFile(text).has_value());
    ASSERT_EQ(log_.lines().size(), 1);
    EXPECT_TRUE(log_.lines()[0].startsWith(QStringLiteral("Waveform analysis failed: ")))
        << log_.lines()[0].toStdString();

    log_.clear();
    EXPECT_FALSE(analyzeWaveformFile(folder_.filePath(QStringLiteral("missing.wav"))).has_value());
    ASSERT_EQ(log_.lines().size(), 1);
    EXPECT_TRUE(log_.lines()[0].startsWith(QStringLiteral("Waveform analysis failed: ")));

    // A named pipe is refused before it is opened: opening it would wait for a writer.
    log_.clear();
    const QString fifo = folder_.filePath(QStringLiteral("live.mp3"));
    ASSERT_TRUE(test::makeFifo(fifo));
    {
        test::FifoRescuer rescuer(fifo);
        // A true rescued() is taken as the analysis having opened the pipe and needing to be
        // freed.
        EXPECT_FALSE(analyzeWaveformFile(fifo).has_value());
        EXPECT_FALSE(rescuer.rescued()) << "the pipe was opened";
    }
    ASSERT_EQ(log_.lines().size(), 1);
    EXPECT_TRUE(log_.lines()[0].startsWith(QStringLiteral("Waveform analysis failed: ")));

    // An audio file of no frames: nothing, and nothing logged.
    log_.clear();
    EXPECT_FALSE(
        analyzeWaveformFile(writeFloatWav(QStringLiteral("empty.wav"), AudioBuffer(2, 0))).has_value());
    EXPECT_TRUE(log_.lines().isEmpty()) << log_.lines().join(u'\n').toStdString();
}

TEST_F(WaveformAnalysisTest, StreamingGivesWhatTheWholeFileGives) {
    // Sample rates and lengths whose frame counts are not multiples of 200 exercise partial last
    // chunks in each decoder.
    const QString wav = encode(QStringLiteral("music.wav"),
                               QStringLiteral("aevalsrc=0.3*sin(2*PI*110*t)*(0.6+0.4*sin(2*PI*0.5*t))+"
                                              "0.1*(random(0)-0.5)|0.2*sin(2*PI*220*t):s=48000:d=17.3"),
                               {"-c:a", "pcm_s24le"});
    const QString mp3 = encode(QStringLiteral("music.mp3"),
                               QStringLiteral("aevalsrc=0.3*sin(2*PI*110*t)*(0.6+0.4*sin(2*PI*0.5*t))+"
                                              "0.1*(random(0)-0.5)|0.2*sin(2*PI*220*t):s=44100:d=23.7"),
                               {"-c:a", "libmp3lame", "-b:a", "160k"});
    const QString ogg = encode(QStringLiteral("music.ogg"),
                               QStringLiteral("aevalsrc=0.5*sin(2*PI*330*t)*sin(2*PI*0.25*t):s=22050:d=9"),
                               {"-c:a", "libvorbis"});
    for (const QString& path : {wav, mp3, ogg}) {
        SCOPED_TRACE(path.toStdString());
        const auto summary = analyzeWaveformFile(path);
        ASSERT_TRUE(summary.has_value());
        EXPECT_GE(summary->size(), 190);
        // Streaming must match decoding the whole file exactly, value for value.
        EXPECT_EQ(*summary, wholeFileSummary(path));
    }
    EXPECT_TRUE(log_.lines().isEmpty());
}

TEST_F(WaveformAnalysisTest, AccumulatorDoesNotDependOnHowTheSamplesAreCut) {
    // A fixed seed makes the random cutting repeatable.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> sample(-0.4f, 0.4f);
    for (const FrameCount frames : {FrameCount{399}, FrameCount{12345}, FrameCount{200000}}) {
        // 5000 samples beyond the stated length must not change the summary.
        std::vector<float> samples(static_cast<std::size_t>(frames) + 5000);
        std::generate(samples.begin(), samples.end(), [&] { return sample(random); });
        WaveformAccumulator accumulator(frames);
        // Pieces of 1 to 3000 frames cross chunk boundaries at arbitrary points.
        std::uniform_int_distribution<FrameCount> piece(1, 3000);
        FrameCount offset = 0;
        // Past the stated length: ignored.
        while (offset < static_cast<FrameCount>(samples.size())) {
            const FrameCount count =
                std::min(piece(random), static_cast<FrameCount>(samples.size()) - offset);
            accumulator.add(samples.data() + offset, count);
            offset += count;
        }
        EXPECT_TRUE(accumulator.isComplete());
        EXPECT_EQ(accumulator.finish(), directSummary(samples.data(), frames, frames)) << frames;

        // Fewer frames than stated: the summary ends with the chunk of the last frame read.
        WaveformAccumulator shortRead(frames);
        // For 12345 frames: chunks of 61 and 8230 frames read, giving 134 full chunks and one of
        // 56 frames, 135 values.
        const FrameCount read = frames * 2 / 3;
        shortRead.add(samples.data(), read);
        EXPECT_FALSE(shortRead.isComplete());
        EXPECT_EQ(shortRead.finish(), directSummary(samples.data(), read, frames)) << frames;
    }
}

TEST_F(WaveformAnalysisTest, SeveralAnalysesRunAtOnce) {
    QStringList paths;
    QList<QList<float>> expected;
    for (int i = 0; i < 4; ++i) {
        const AudioBuffer buffer =
            test::makeSine(110.0 * (i + 1), 0.05f * static_cast<float>(i + 1), 44100 * 3);
        paths << writeFloatWav(QStringLiteral("sine-%1.wav").arg(i), buffer);
        expected << directSummary(buffer.channel(0), buffer.frameCount(), buffer.frameCount());
    }
    // Each thread writes only its own slot of the pre-sized vector, and the results are read only
    // after every join.
    std::vector<std::optional<QList<float>>> results(4);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back(
            [&, i] { results[static_cast<std::size_t>(i)] = analyzeWaveformFile(paths[i]); });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(results[static_cast<std::size_t>(i)].has_value());
        EXPECT_EQ(*results[static_cast<std::size_t>(i)], expected[i]) << i;
    }
}

// Peak resident memory of the process in KiB, and a way to start measuring it afresh.
long peakResidentKiB() {
    // The VmHWM line of /proc/self/status is the peak resident set size in kB.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            // Skips "VmHWM:" and takes the number before the unit.
            return line.mid(6).trimmed().split(' ').first().toLong();
        }
    }
    return -1;
}

bool resetPeakResident() {
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    // Writing 5 to clear_refs resets the kernel's peak resident size to the current one.
    return clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
}

TEST_F(WaveformAnalysisTest, MemoryDoesNotGrowWithTheLength) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP()
        << "the address sanitizer keeps freed memory in quarantine, so resident size says nothing here";
#endif
    // Twenty minutes of 16-bit mono: 106 MB on disk, 212 MB as float samples held whole.
    const FrameCount frames = 44100LL * 60 * 20;
    const QString path = folder_.filePath(QStringLiteral("long.wav"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const auto dataBytes = static_cast<quint32>(frames * 2);
        QByteArray header("RIFF");
        auto put = [&header](quint32 value, int bytes) {
            for (int i = 0; i < bytes; ++i) {
                header.append(static_cast<char>((value >> (8 * i)) & 0xFF));
            }
        };
        // A 44-byte PCM header: RIFF size 36 plus data, a 16-byte fmt chunk, format 1, mono, 44100
        // Hz, 88200 bytes per second, block align 2, 16 bits.
        put(36 + dataBytes, 4);
        header.append("WAVEfmt ");
        put(16, 4);
        put(1, 2);
        put(1, 2);
        put(44100, 4);
        put(88200, 4);
        put(2, 2);
        put(16, 2);
        header.append("data");
        put(dataBytes, 4);
        file.write(header);
        // One 1 MiB block of sine samples is written over and over, with the last write trimmed to
        // the bytes left.
        QByteArray block(1 << 20, '\0');
        for (int i = 0; i < block.size(); i += 2) {
            const auto value = static_cast<qint16>(8000.0 * std::sin(i * 0.01));
            block[i] = static_cast<char>(value & 0xFF);
            block[i + 1] = static_cast<char>((value >> 8) & 0xFF);
        }
        for (qint64 written = 0; written < dataBytes; written += block.size()) {
            file.write(block.constData(), std::min<qint64>(block.size(), dataBytes - written));
        }
    }
    // The reset comes after the file is written, so only the analysis counts toward the peak.
    if (!resetPeakResident()) {
        GTEST_SKIP() << "this kernel cannot reset the peak resident size";
    }
    const long before = peakResidentKiB();
    const auto summary = analyzeWaveformFile(path);
    const long peak = peakResidentKiB();
    QFile::remove(path);
    ASSERT_TRUE(summary.has_value());
    EXPECT_EQ(summary->size(), 200);
    // A 32 MiB rise allows working buffers but is far below the 212 MB that holding the samples
    // whole would need.
    EXPECT_LT(peak - before, 32 * 1024) << "peak resident size grew by " << (peak - before) << " KiB";
}

} // namespace
} // namespace vorlix
