/*
 * Checks AudioFile and AudioFileDecoder against real files that are made while the tests run,
 * encoded by the ffmpeg command line or written sample-exact by writeWav. The Fixtures singleton
 * keeps them in one temporary folder. Each test opens a file with AudioFile::open, then reads it
 * whole with readAll or in segments through AudioFileDecoder::open and read. Both paths must agree
 * on length, level, frequency and sample alignment. decodeSegment drains a decoder into a stereo
 * buffer at kSampleRate, while middleTone and maxDifference turn buffers into single numbers to
 * compare. Further tests cover rate conversion and channel mixing, readers on several threads,
 * open failures, processor time and memory on huge sparse files, and a decode error in the middle
 * of a stream.
 */
#include "audio/files/AudioFile.h"
#include "audio/files/AudioFileDecoder.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <time.h>

namespace vorlix::audio {
namespace {

using test::toneAmplitude;

// Fixtures are made once per run in a temporary folder, with the ffmpeg command line for the
// compressed formats and writeWav where the exact samples matter.
class Fixtures {
  public:
    // A function-local static gives one folder for the whole process, made on first use. Every
    // test therefore shares the files made before it, and the folder lives until static
    // destruction at exit.
    static Fixtures& instance() {
        static Fixtures fixtures;
        return fixtures;
    }

    // Only joins the name onto the folder and never checks that the file exists, so the "missing"
    // case can use it for a path that was never written.
    QString path(const QString& name) const { return folder_.filePath(name); }

    // Encodes `source` (an ffmpeg lavfi source) into `name` with the given output options, once.
    QString encode(const QString& name, const QString& source, const QStringList& outputOptions) {
        // A name that was already requested returns its first path without running ffmpeg again,
        // even if the source or options differ this time, so each name must stand for one recipe.
        const auto known = made_.find(name);
        if (known != made_.end()) {
            return known->second;
        }
        // "-y" overwrites any earlier file, "-v error" limits stderr to real errors so the failure
        // message stays short, and "-f lavfi" makes the source string a filter graph instead of an
        // input file.
        QStringList arguments{"-v", "error", "-y", "-f", "lavfi", "-i", source};
        arguments << outputOptions << path(name);
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"), arguments);
        // Waits at most two minutes; a timeout leaves `finished` false, so the expectation below
        // fails and the captured stderr is printed.
        const bool finished = ffmpeg.waitForFinished(120000);
        // EXPECT rather than ASSERT: the helper returns a QString, and a failed encode surfaces
        // again when the caller opens the file.
        EXPECT_TRUE(finished && ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0)
            << name.toStdString() << ": " << ffmpeg.readAllStandardError().toStdString();
        // The name is recorded however the run ended, so a later request returns this path at
        // once.
        made_[name] = path(name);
        return path(name);
    }

    // Not cached, unlike encode: each call writes the buffer again, overwriting any file of that
    // name.
    QString writeWav(const QString& name, const AudioBuffer& buffer, test::WavSampleFormat format) {
        EXPECT_TRUE(test::writeWav(path(name), buffer, format));
        return path(name);
    }

  private:
    // Temporary folder that holds every fixture file.
    QTemporaryDir folder_;
    // Maps each encoded fixture name to its path.
    std::map<QString, QString> made_;
};

// The same sine on every channel (letting ffmpeg upmix a mono source would lower it by 3 dB).
QString sineSource(double frequency, double amplitude, int sampleRate, double seconds, int channels = 1) {
    // One expression per channel, joined by '|', makes aevalsrc produce that many channels. For
    // example, 440 Hz at 0.5 on 2 channels gives "0.5*sin(2*PI*440*t)|0.5*sin(2*PI*440*t)".
    QStringList expressions;
    for (int channel = 0; channel < channels; ++channel) {
        expressions << QStringLiteral("%1*sin(2*PI*%2*t)").arg(amplitude).arg(frequency);
    }
    // For example, 440 Hz, 0.5, 44100, 1 s and one channel give
    // "aevalsrc=0.5*sin(2*PI*440*t):s=44100:d=1".
    return QStringLiteral("aevalsrc=%1:s=%2:d=%3")
        .arg(expressions.join(QLatin1Char('|')))
        .arg(sampleRate)
        .arg(seconds);
}

// Different content on each side and more than one partial, so that a shift of one sample or a
// swapped channel shows.
QString twoToneSource(int sampleRate, double seconds) {
    return QStringLiteral("aevalsrc=0.3*sin(2*PI*440*t)+0.2*sin(2*PI*1234*t)|"
                          "0.3*sin(2*PI*660*t)+0.2*sin(2*PI*3210*t):s=%1:d=%2")
        .arg(sampleRate)
        .arg(seconds);
}

// Result of draining a decoder: the stereo samples, plus how many reads returned a negative count.
struct Decoded {
    AudioBuffer buffer;
    int errorReads = 0;
};

// Reads a whole segment through the decoder in chunks of `chunkFrames`.
Decoded decodeSegment(const AudioFile& file, FrameCount startFrame, FrameCount frameCount,
                      int chunkFrames = 4096) {
    QString error;
    // The start and count are in the file's own frames, and a count of -1 reads to the end.
    auto decoder = AudioFileDecoder::open(file, startFrame, frameCount, &error);
    EXPECT_NE(decoder, nullptr) << error.toStdString();
    Decoded decoded;
    // On a failed open the caller gets an empty buffer with no error reads, so frame-count checks
    // fail instead of crashing.
    if (!decoder) {
        return decoded;
    }
    std::vector<float> left;
    std::vector<float> right;
    // Two scratch planes are reused for every read; read fills left and right separately, and only
    // the first `read` entries of each are copied out.
    std::vector<float> chunkLeft(static_cast<std::size_t>(chunkFrames));
    std::vector<float> chunkRight(static_cast<std::size_t>(chunkFrames));
    while (true) {
        const int read = decoder->read(chunkLeft.data(), chunkRight.data(), chunkFrames);
        // A negative result counts as an error and reading goes on. The loop ends only when the
        // decoder returns 0, which it does after an error, as DecodeErrorMidStreamEndsSegmentOnce
        // checks.
        if (read < 0) {
            ++decoded.errorReads;
            continue;
        }
        if (read == 0) {
            break;
        }
        // The decoder must never report more frames than it was given room for.
        EXPECT_LE(read, chunkFrames);
        left.insert(left.end(), chunkLeft.begin(), chunkLeft.begin() + read);
        right.insert(right.end(), chunkRight.begin(), chunkRight.begin() + read);
    }
    // The output buffer gets kChannelCount channels; the collected left and right samples fill
    // channels 0 and 1.
    decoded.buffer = AudioBuffer(kChannelCount, static_cast<FrameCount>(left.size()));
    std::copy(left.begin(), left.end(), decoded.buffer.channel(0));
    std::copy(right.begin(), right.end(), decoded.buffer.channel(1));
    return decoded;
}

// On failure returns null after a failed expectation naming the path and the error text; callers
// follow it with ASSERT_NE to stop the test.
std::shared_ptr<AudioFile> openFile(const QString& path) {
    QString error;
    auto file = AudioFile::open(path, &error);
    EXPECT_NE(file, nullptr) << path.toStdString() << ": " << error.toStdString();
    return file;
}

// Tone level in the middle second, away from codec onsets and the resampler's edges.
double middleTone(const AudioBuffer& buffer, int channel, double frequency) {
    // Half the buffer, but no more than one second of kSampleRate frames. An 88200-frame buffer
    // gives length 44100 and start 22050; a 44100-frame buffer gives length 22050 and start 11025.
    const FrameCount length =
        std::min<FrameCount>(buffer.frameCount() / 2, static_cast<FrameCount>(kSampleRate));
    const FrameCount start = (buffer.frameCount() - length) / 2;
    // The buffer's own sample rate is passed, so the frequency is measured correctly in buffers
    // that were not converted.
    return toneAmplitude(buffer.channel(channel) + start, static_cast<std::size_t>(length), frequency,
                         buffer.sampleRate());
}

// Largest absolute difference over `count` frames; 0.0 means the two float runs are identical.
double maxDifference(const float* a, const float* b, FrameCount count) {
    double largest = 0.0;
    for (FrameCount i = 0; i < count; ++i) {
        largest = std::max(largest, static_cast<double>(std::fabs(a[i] - b[i])));
    }
    return largest;
}

// ---------------------------------------------------------------------------------------------
// Every format a user drops in: its header facts, its length, and a 440 Hz tone at 0.5 that
// arrives at the right frequency and level, without leading encoder delay.

struct FormatCase {
    const char* name;
    const char* extension;
    // Output options given to ffmpeg after the lavfi input.
    QStringList options;
    int sampleRate;
    int channels;
    // The sample format AudioFile must report for the encoded file.
    SampleFormat sampleFormat;
    // How far frameCount and the decoded length may be apart: 0 or 1 where the container states
    // the length (MP4's edit list, the LAME header of an MP3), a codec frame where it is derived
    // from a duration.
    FrameCount lengthTolerance;
};

// Lets googletest print a failing parameter by its name instead of a byte dump.
void PrintTo(const FormatCase& format, std::ostream* out) {
    *out << format.name;
}

// Fixture for the parameterized format cases; it adds no state of its own.
class AudioFileFormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(AudioFileFormatTest, OpensAndDecodesTone) {
    const FormatCase& format = GetParam();
    constexpr double kSeconds = 2.0;
    constexpr double kAmplitude = 0.5;
    // The file name combines the case name and extension, for example "tone-wav16.wav", so the
    // Fixtures cache keeps each case apart.
    const QString path = Fixtures::instance().encode(
        QStringLiteral("tone-%1.%2")
            .arg(QString::fromLatin1(format.name), QString::fromLatin1(format.extension)),
        sineSource(440.0, kAmplitude, format.sampleRate, kSeconds, format.channels), format.options);
    const auto file = openFile(path);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->path(), path);
    EXPECT_EQ(file->sampleRate(), format.sampleRate);
    EXPECT_EQ(file->channelCount(), format.channels);
    EXPECT_EQ(file->sampleFormat(), format.sampleFormat);
    // For example, 2 s at 48000 Hz expects 96000 frames.
    const auto expectedFrames = static_cast<FrameCount>(kSeconds * format.sampleRate);
    EXPECT_NEAR(static_cast<double>(file->frameCount()), static_cast<double>(expectedFrames),
                static_cast<double>(format.lengthTolerance));
    // Duration must be exactly frameCount divided by the file's rate.
    EXPECT_NEAR(file->duration(), static_cast<double>(file->frameCount()) / format.sampleRate, 1e-9);

    QString error;
    const auto all = file->readAll(&error);
    ASSERT_TRUE(all.has_value()) << error.toStdString();
    EXPECT_EQ(all->sampleRate(), format.sampleRate);
    EXPECT_EQ(all->channelCount(), format.channels);
    // At least one frame of slack even for PCM formats whose lengthTolerance is 0.
    EXPECT_NEAR(static_cast<double>(all->frameCount()), static_cast<double>(file->frameCount()),
                static_cast<double>(std::max<FrameCount>(1, format.lengthTolerance)));
    for (int channel = 0; channel < format.channels; ++channel) {
        EXPECT_NEAR(middleTone(*all, channel, 440.0), kAmplitude, 0.03) << "channel " << channel;
        // A sine starting at phase 0 passes 0.1 within a few samples unless silence was left in front.
        EXPECT_LT(test::firstAbove(all->channel(channel), static_cast<std::size_t>(all->frameCount()), 0.1f),
                  64);
    }

    // Start 0 and count -1 decode the whole file into the standard stereo format.
    const Decoded converted = decodeSegment(*file, 0, -1);
    EXPECT_EQ(converted.errorReads, 0);
    // For example, 96000 frames at 48000 Hz should become 96000 * 44100 / 48000 = 88200 frames.
    const double expectedConverted = static_cast<double>(all->frameCount()) * kSampleRate / format.sampleRate;
    EXPECT_NEAR(static_cast<double>(converted.buffer.frameCount()), expectedConverted, 4.0);
    for (int channel = 0; channel < kChannelCount; ++channel) {
        EXPECT_NEAR(middleTone(converted.buffer, channel, 440.0), kAmplitude, 0.03) << "channel " << channel;
        // Where the rate was not converted, 440 Hz would sound at 440 * rate / 44100.
        if (format.sampleRate != static_cast<int>(kSampleRate)) {
            // For a 48 kHz file, unconverted output would put the tone at 440 * 48000 / 44100,
            // about 478.9 Hz, so the level there must stay near zero.
            EXPECT_LT(middleTone(converted.buffer, channel, 440.0 * format.sampleRate / kSampleRate), 0.05);
        }
        EXPECT_LT(test::firstAbove(converted.buffer.channel(channel),
                                   static_cast<std::size_t>(converted.buffer.frameCount()), 0.1f),
                  64);
    }
}

// The Opus and Vorbis cases allow 960 and 1024 frames because their length is derived from a
// duration; the lambda names each test after its case.
INSTANTIATE_TEST_SUITE_P(
    Formats, AudioFileFormatTest,
    ::testing::Values(
        FormatCase{"wav16", "wav", {"-c:a", "pcm_s16le"}, 44100, 2, SampleFormat::Int16, 0},
        FormatCase{"wav24", "wav", {"-c:a", "pcm_s24le"}, 48000, 1, SampleFormat::Int24, 0},
        FormatCase{"wav32", "wav", {"-c:a", "pcm_s32le"}, 44100, 2, SampleFormat::Int32, 0},
        FormatCase{"wavFloat", "wav", {"-c:a", "pcm_f32le"}, 22050, 2, SampleFormat::Float32, 0},
        FormatCase{"wavDouble", "wav", {"-c:a", "pcm_f64le"}, 44100, 1, SampleFormat::Float64, 0},
        FormatCase{"aiff16", "aiff", {"-c:a", "pcm_s16be"}, 44100, 2, SampleFormat::Int16, 0},
        FormatCase{"aiff24", "aiff", {"-c:a", "pcm_s24be"}, 96000, 2, SampleFormat::Int24, 0},
        FormatCase{
            "flac16", "flac", {"-c:a", "flac", "-sample_fmt", "s16"}, 44100, 2, SampleFormat::Int16, 0},
        FormatCase{
            "flac24", "flac", {"-c:a", "flac", "-sample_fmt", "s32"}, 48000, 1, SampleFormat::Int24, 0},
        FormatCase{"mp3", "mp3", {"-c:a", "libmp3lame", "-b:a", "192k"}, 44100, 2, SampleFormat::Float32, 0},
        FormatCase{
            "mp3Mono48k", "mp3", {"-c:a", "libmp3lame", "-q:a", "4"}, 48000, 1, SampleFormat::Float32, 0},
        FormatCase{"m4a", "m4a", {"-c:a", "aac", "-b:a", "160k"}, 44100, 2, SampleFormat::Float32, 0},
        FormatCase{
            "webmOpus", "webm", {"-c:a", "libopus", "-b:a", "128k"}, 48000, 2, SampleFormat::Float32, 960},
        FormatCase{
            "oggOpus", "opus", {"-c:a", "libopus", "-b:a", "96k"}, 48000, 1, SampleFormat::Float32, 960},
        FormatCase{
            "oggVorbis", "ogg", {"-c:a", "libvorbis", "-q:a", "5"}, 44100, 2, SampleFormat::Float32, 1024}),
    [](const ::testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Conversion to the standard format.

TEST(AudioFileConversionTest, ConvertsRateKeepingFrequencyLevelAndTail) {
    // 48000 frames named as 48 kHz, which the converted length below takes to be one second.
    const AudioBuffer source = test::makeSine(1000.0, 0.5f, 48000, 2, 48000.0);
    const QString path =
        Fixtures::instance().writeWav(QStringLiteral("sine-48k.wav"), source, test::WavSampleFormat::Float32);
    const auto file = openFile(path);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->frameCount(), 48000);

    // Chunks of 1000 frames make the resampler deliver its output across many small reads.
    const AudioBuffer output = decodeSegment(*file, 0, -1, 1000).buffer;
    // 48000 frames at 48 kHz should become 44100 frames, within 4.
    EXPECT_NEAR(static_cast<double>(output.frameCount()), 44100.0, 4.0);
    for (int channel = 0; channel < kChannelCount; ++channel) {
        EXPECT_NEAR(middleTone(output, channel, 1000.0), 0.5, 0.01);
        // No energy at 1000 * 48000 / 44100, about 1088 Hz, the pitch an unconverted rate would
        // give.
        EXPECT_LT(middleTone(output, channel, 1000.0 * 48000.0 / 44100.0), 0.02);
        // The resampler's last frames arrive only when it is flushed.
        const FrameCount tail = 256;
        // A 0.5 sine has an RMS of about 0.354, so the last 256 frames above 0.3 carry signal
        // instead of unflushed zeros.
        EXPECT_GT(test::rms(output.channel(channel) + output.frameCount() - tail, tail), 0.3);
    }

    // A segment counts the file's own frames: half a second of 48 kHz is 22050 output frames.
    const AudioBuffer half = decodeSegment(*file, 12000, 24000).buffer;
    EXPECT_NEAR(static_cast<double>(half.frameCount()), 22050.0, 4.0);
}

TEST(AudioFileConversionTest, MonoGoesToBothChannelsAtUnityGain) {
    const AudioBuffer source = test::makeSine(440.0, 0.5f, 44100, 1, 44100.0);
    const auto file = openFile(Fixtures::instance().writeWav(QStringLiteral("mono-44k.wav"), source,
                                                             test::WavSampleFormat::Float32));
    ASSERT_NE(file, nullptr);
    const AudioBuffer output = decodeSegment(*file, 0, -1).buffer;
    ASSERT_EQ(output.frameCount(), source.frameCount());
    // At 44100 Hz nothing is resampled, so each output channel must equal the mono input exactly.
    EXPECT_EQ(maxDifference(output.channel(0), source.channel(0), source.frameCount()), 0.0);
    EXPECT_EQ(maxDifference(output.channel(1), source.channel(0), source.frameCount()), 0.0);

    // Through the resampler too: no -3 dB centre mixing.
    const AudioBuffer source48 = test::makeSine(440.0, 0.5f, 48000, 1, 48000.0);
    // 16-bit at 48 kHz forces the resampler as well as integer conversion.
    const auto file48 = openFile(Fixtures::instance().writeWav(QStringLiteral("mono-48k.wav"), source48,
                                                               test::WavSampleFormat::Int16));
    ASSERT_NE(file48, nullptr);
    const AudioBuffer output48 = decodeSegment(*file48, 0, -1).buffer;
    // Both sides must still be identical after resampling, and the level must stay at 0.5.
    EXPECT_EQ(maxDifference(output48.channel(0), output48.channel(1), output48.frameCount()), 0.0);
    EXPECT_NEAR(middleTone(output48, 0, 440.0), 0.5, 0.01);
}

// ffmpeg's 5.1 layout orders the channels front left, front right, centre, then LFE and the two
// backs.
TEST(AudioFileConversionTest, DownmixesSurroundToStereo) {
    // Front left 440 Hz, front right 660 Hz, centre 1000 Hz, the rest silent.
    const auto file = openFile(Fixtures::instance().encode(
        QStringLiteral("surround.wav"),
        QStringLiteral("aevalsrc=0.5*sin(2*PI*440*t)|0.5*sin(2*PI*660*t)|0.4*sin(2*PI*1000*t)|0|0|0:"
                       "c=5.1:s=44100:d=1"),
        {"-c:a", "pcm_f32le"}));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->channelCount(), 6);
    const AudioBuffer output = decodeSegment(*file, 0, -1).buffer;
    // 44100 frames in, 44100 frames out, since the rate already matches.
    EXPECT_EQ(output.frameCount(), 44100);
    EXPECT_NEAR(middleTone(output, 0, 440.0), 0.5, 0.02);
    EXPECT_LT(middleTone(output, 0, 660.0), 0.01);
    EXPECT_NEAR(middleTone(output, 1, 660.0), 0.5, 0.02);
    EXPECT_LT(middleTone(output, 1, 440.0), 0.01);
    // The centre reaches both sides, equally.
    EXPECT_GT(middleTone(output, 0, 1000.0), 0.2);
    // Equal to 1e-4, so the centre is not panned to either side.
    EXPECT_NEAR(middleTone(output, 0, 1000.0), middleTone(output, 1, 1000.0), 1e-4);
}

// Same conversion rules applied to buffers in memory instead of files.
TEST(AudioFileConversionTest, ConvertToStandardFormatResamplesAndSpreadsMono) {
    const AudioBuffer mono = test::makeSine(1000.0, 0.5f, 22050, 1, 22050.0);
    const AudioBuffer converted = convertToStandardFormat(mono);
    EXPECT_TRUE(converted.isStandardFormat());
    // 22050 Hz to 44100 Hz doubles the length, within 2 frames.
    EXPECT_NEAR(static_cast<double>(converted.frameCount()), 44100.0, 2.0);
    EXPECT_EQ(maxDifference(converted.channel(0), converted.channel(1), converted.frameCount()), 0.0);
    EXPECT_NEAR(middleTone(converted, 0, 1000.0), 0.5, 0.01);
    // The level at twice the tone's frequency must stay below 0.01.
    EXPECT_LT(middleTone(converted, 0, 2000.0), 0.01);

    // Two channels of 48000 frames at 48 kHz, filled with a different tone and level on each side.
    AudioBuffer stereo(2, 48000, 48000.0);
    const AudioBuffer left = test::makeSine(440.0, 0.5f, 48000, 1, 48000.0);
    const AudioBuffer right = test::makeSine(660.0, 0.25f, 48000, 1, 48000.0);
    std::copy_n(left.channel(0), 48000, stereo.channel(0));
    std::copy_n(right.channel(0), 48000, stereo.channel(1));
    const AudioBuffer convertedStereo = convertToStandardFormat(stereo);
    EXPECT_NEAR(static_cast<double>(convertedStereo.frameCount()), 44100.0, 2.0);
    EXPECT_NEAR(middleTone(convertedStereo, 0, 440.0), 0.5, 0.01);
    EXPECT_LT(middleTone(convertedStereo, 0, 660.0), 0.01);
    EXPECT_NEAR(middleTone(convertedStereo, 1, 660.0), 0.25, 0.01);

    // Already standard: untouched.
    const AudioBuffer standard = test::makeSine(440.0, 0.5f, 1000);
    const AudioBuffer same = convertToStandardFormat(standard);
    ASSERT_EQ(same.frameCount(), standard.frameCount());
    EXPECT_EQ(maxDifference(same.channel(1), standard.channel(1), standard.frameCount()), 0.0);
}

// ---------------------------------------------------------------------------------------------
// Segments are exact in the file's own frames.

struct Segment {
    // First frame, in the file's own frames.
    FrameCount start;
    // Frame count; -1 reads to the end.
    FrameCount count;
};

TEST(AudioFileSegmentTest, WavSegmentsAreSampleExact) {
    // Ten seconds at 44100 Hz, 441000 frames.
    constexpr FrameCount kFrames = 10 * 44100;
    AudioBuffer source(2, kFrames, 44100.0);
    // A fixed seed makes the noise, and so any failure, repeat from run to run.
    std::mt19937 random(42);
    std::uniform_real_distribution<float> noise(-0.9f, 0.9f);
    for (int channel = 0; channel < 2; ++channel) {
        std::generate_n(source.channel(channel), kFrames, [&] { return noise(random); });
    }
    const auto file = openFile(Fixtures::instance().writeWav(QStringLiteral("noise-float.wav"), source,
                                                             test::WavSampleFormat::Float32));
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(file->frameCount(), kFrames);

    // Cases include the last single frame, reading to the end, a count running past the end, a
    // count of zero, and a start past the end.
    const std::vector<Segment> segments{
        {0, 1000},    {777, 5000},           {145530, 44100}, {313124, 110250},   {kFrames - 1, 1},
        {419000, -1}, {kFrames - 500, 9000}, {88201, 0},      {kFrames + 10, 100}};
    for (const Segment& segment : segments) {
        // A chunk of 333 divides none of the lengths, so segment ends fall inside a chunk.
        for (const int chunk : {333, 4096}) {
            SCOPED_TRACE(testing::Message()
                         << "start " << segment.start << " count " << segment.count << " chunk " << chunk);
            const Decoded decoded = decodeSegment(*file, segment.start, segment.count, chunk);
            // For example, {419000, -1} expects 22000 frames, {kFrames - 500, 9000} expects 500,
            // and a start at kFrames + 10 expects 0.
            const FrameCount available = std::max<FrameCount>(0, kFrames - segment.start);
            const FrameCount expected = segment.count < 0 ? available : std::min(segment.count, available);
            ASSERT_EQ(decoded.buffer.frameCount(), expected);
            for (int channel = 0; channel < 2; ++channel) {
                EXPECT_EQ(maxDifference(decoded.buffer.channel(channel),
                                        source.channel(channel) + segment.start, expected),
                          0.0);
            }
        }
    }

    // 16-bit samples: the decoder's segment matches the whole-file read exactly.
    const auto file16 = openFile(
        Fixtures::instance().writeWav(QStringLiteral("noise-16.wav"), source, test::WavSampleFormat::Int16));
    ASSERT_NE(file16, nullptr);
    // Called without an error pointer, so readAll must accept that.
    const auto all = file16->readAll();
    ASSERT_TRUE(all.has_value());
    ASSERT_EQ(all->frameCount(), kFrames);
    // Frames 234567 to 288887 lie well inside the 441000-frame file.
    const Decoded segment = decodeSegment(*file16, 234567, 54321);
    ASSERT_EQ(segment.buffer.frameCount(), 54321);
    EXPECT_EQ(maxDifference(segment.buffer.channel(0), all->channel(0) + 234567, 54321), 0.0);
    EXPECT_EQ(maxDifference(segment.buffer.channel(1), all->channel(1) + 234567, 54321), 0.0);
}

// A lossy or lossless codec whose segments are compared with one whole decode.
struct CompressedCase {
    const char* name;
    const char* extension;
    QStringList options;
    int sampleRate;
    // Largest sample difference allowed against the whole-file decode of the same region. A shift
    // of one sample of the two-tone signal differs by more than 0.03.
    double tolerance;
};

// Prints the case by name in googletest output.
void PrintTo(const CompressedCase& format, std::ostream* out) {
    *out << format.name;
}

// Fixture for the compressed segment cases.
class AudioFileCompressedSegmentTest : public ::testing::TestWithParam<CompressedCase> {};

TEST_P(AudioFileCompressedSegmentTest, SegmentsMatchWholeFileDecode) {
    const CompressedCase& format = GetParam();
    constexpr double kSeconds = 10.0;
    const auto file = openFile(Fixtures::instance().encode(
        QStringLiteral("two-tone-%1.%2")
            .arg(QString::fromLatin1(format.name), QString::fromLatin1(format.extension)),
        twoToneSource(format.sampleRate, kSeconds), format.options));
    ASSERT_NE(file, nullptr);
    // Reference decode of the whole file in standard format.
    const AudioBuffer whole = decodeSegment(*file, 0, -1).buffer;
    // At least 9.9 s of output, which confirms the encode produced the full length.
    ASSERT_GT(whole.frameCount(), static_cast<FrameCount>((kSeconds - 0.1) * kSampleRate));

    // Converted output frames per file frame; starts are multiples of 160 at 48 kHz so that the
    // segment lines up with a whole output frame of the whole-file decode.
    const double ratio = kSampleRate / format.sampleRate;
    // A segment's resampler starts without history, so its first frames differ from the whole decode.
    const FrameCount settle = format.sampleRate == static_cast<int>(kSampleRate) ? 0 : 64;
    const std::vector<Segment> segments{
        {0, format.sampleRate}, {480, 48000}, {147360, 88320}, {321600, 48000}, {411840, -1}};
    for (const Segment& segment : segments) {
        SCOPED_TRACE(testing::Message() << "start " << segment.start << " count " << segment.count);
        const Decoded decoded = decodeSegment(*file, segment.start, segment.count, 1500);
        EXPECT_EQ(decoded.errorReads, 0);
        // For example, a start of 321600 at 48 kHz maps to output frame 295470.
        const auto outputStart =
            static_cast<FrameCount>(std::llround(static_cast<double>(segment.start) * ratio));
        // To the end means whatever the whole decode has after outputStart; otherwise the count is
        // scaled, so 48000 at 48 kHz expects 44100.
        const FrameCount expected = segment.count < 0
                                        ? whole.frameCount() - outputStart
                                        : static_cast<FrameCount>(std::llround(segment.count * ratio));
        // Exact length without resampling, and within 4 frames with it.
        EXPECT_NEAR(static_cast<double>(decoded.buffer.frameCount()), static_cast<double>(expected),
                    ratio == 1.0 ? 0.0 : 4.0);
        const FrameCount compared =
            std::min(decoded.buffer.frameCount(), expected) - settle - (ratio == 1.0 ? 0 : 64);
        // Leaves more than 1000 frames, so every case compares a real stretch of samples.
        ASSERT_GT(compared, 1000);
        for (int channel = 0; channel < 2; ++channel) {
            // Both sides skip the same settle frames, so segment frame settle lines up with whole
            // frame outputStart + settle.
            EXPECT_LE(maxDifference(decoded.buffer.channel(channel) + settle,
                                    whole.channel(channel) + outputStart + settle, compared),
                      format.tolerance)
                << "channel " << channel;
        }
    }
}

// Tolerances range from exact for FLAC to 5e-3 for AAC.
INSTANTIATE_TEST_SUITE_P(
    Formats, AudioFileCompressedSegmentTest,
    ::testing::Values(CompressedCase{"mp3", "mp3", {"-c:a", "libmp3lame", "-b:a", "192k"}, 44100, 1e-4},
                      CompressedCase{"mp3Vbr", "mp3", {"-c:a", "libmp3lame", "-q:a", "6"}, 44100, 1e-4},
                      CompressedCase{"flac", "flac", {"-c:a", "flac"}, 44100, 0.0},
                      // The AAC decoder's noise substitution draws from a generator whose state depends
                      // on where decoding began, so the last frames differ slightly.
                      CompressedCase{"m4a", "m4a", {"-c:a", "aac", "-b:a", "192k"}, 44100, 5e-3},
                      CompressedCase{"oggVorbis", "ogg", {"-c:a", "libvorbis", "-q:a", "5"}, 44100, 1e-4},
                      CompressedCase{"webmOpus", "webm", {"-c:a", "libopus", "-b:a", "160k"}, 48000, 1e-3}),
    [](const ::testing::TestParamInfo<CompressedCase>& info) { return std::string(info.param.name); });

TEST(AudioFileSegmentTest, ReadersShareOneFileAcrossThreads) {
    const auto file =
        openFile(Fixtures::instance().encode(QStringLiteral("two-tone-shared.mp3"), twoToneSource(44100, 6.0),
                                             {"-c:a", "libmp3lame", "-b:a", "128k"}));
    ASSERT_NE(file, nullptr);
    // The reference comes from the main thread before any other reader starts.
    const AudioBuffer reference = decodeSegment(*file, 100000, 88200).buffer;
    std::vector<AudioBuffer> results(4);
    std::vector<std::thread> threads;
    for (std::size_t index = 0; index < results.size(); ++index) {
        // Each thread writes only its own results element and shares the file through a reference
        // to the shared_ptr.
        threads.emplace_back([&, index] { results[index] = decodeSegment(*file, 100000, 88200).buffer; });
    }
    for (std::thread& thread : threads) {
        // Every thread is joined before results is read.
        thread.join();
    }
    for (const AudioBuffer& result : results) {
        ASSERT_EQ(result.frameCount(), reference.frameCount());
        // Every thread must produce the same samples as the single-threaded read.
        EXPECT_EQ(maxDifference(result.channel(0), reference.channel(0), reference.frameCount()), 0.0);
    }
}

// ---------------------------------------------------------------------------------------------
// Errors come back as texts, never as crashes.

struct BrokenCase {
    // Case name shown in test output.
    const char* name;
    // Makes the file in the fixture folder and returns its path.
    QString (*make)();
    // Text the error must contain.
    const char* expectedText;
};

// Prints the case by name in googletest output.
void PrintTo(const BrokenCase& broken, std::ostream* out) {
    *out << broken.name;
}

// Creates or truncates the file; QFile's destructor closes it on return, so the bytes are on disk
// before the path is used.
QString writeBytes(const QString& name, const QByteArray& bytes) {
    const QString path = Fixtures::instance().path(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    return path;
}

// Fixture for the failing-open cases.
class AudioFileOpenErrorTest : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(AudioFileOpenErrorTest, FailsWithText) {
    const BrokenCase& broken = GetParam();
    const QString path = broken.make();
    QString error;
    EXPECT_EQ(AudioFile::open(path, &error), nullptr);
    // The message must name the file and contain the case's text.
    EXPECT_TRUE(error.contains(QFileInfo(path).fileName())) << error.toStdString();
    EXPECT_TRUE(error.contains(QString::fromUtf8(broken.expectedText))) << error.toStdString();
    // The error pointer is optional: open without it must fail the same way.
    EXPECT_EQ(AudioFile::open(path), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AudioFileOpenErrorTest,
    ::testing::Values(
        BrokenCase{"missing", [] { return Fixtures::instance().path(QStringLiteral("missing.mp3")); },
                   "could not be opened: No such file or directory"},
        BrokenCase{"textAsMp3",
                   [] {
                       // 29 bytes of text repeated 40 times gives 1160 bytes of plain text under
                       // an audio extension.
                       return writeBytes(QStringLiteral("notes.mp3"),
                                         QByteArray("Shopping list\n- milk\n- bread\n").repeated(40));
                   },
                   "is not an audio file"},
        BrokenCase{"empty", [] { return writeBytes(QStringLiteral("empty.wav"), QByteArray()); },
                   "is not an audio file"},
        BrokenCase{"videoOnly",
                   [] {
                       // An ffv1 video in Matroska with no audio stream at all.
                       return Fixtures::instance().encode(
                           QStringLiteral("video-only.mkv"),
                           QStringLiteral("testsrc=duration=1:size=64x48:rate=10"), {"-c:v", "ffv1"});
                   },
                   "is not an audio file"},
        BrokenCase{"folder",
                   [] {
                       // A directory under a .wav name; mkpath creates it.
                       const QString path = Fixtures::instance().path(QStringLiteral("folder.wav"));
                       QDir().mkpath(path);
                       return path;
                   },
                   "could not be opened"}),
    [](const ::testing::TestParamInfo<BrokenCase>& info) { return std::string(info.param.name); });

// Files that would make FFmpeg read on to their end looking for audio: zeros from start to
// end under an audio name, and a short real track followed by a long run of zeros. Sparse, so
// they cost no disk. Each is judged against the same work on a file just large enough to be
// given up on (a few times the 16 MiB read before that): a bounded failure costs no more on a
// gigabyte, one that reads on costs many times more. Processor time, so that a busy machine
// does not count against it. Under the address
// sanitizer freed memory waits in a quarantine before it is reused, which the memory bound
// allows for.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang signals the sanitizer through __has_feature; the nested #if stays inside
// defined(__has_feature) so compilers without that macro never evaluate it.
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// Largest growth of peak resident memory, in megabytes, that bounded work may show.
constexpr long kBoundedMegabytes = 256;
// What the sanitizer keeps of freed memory unless ASAN_OPTIONS says otherwise.
constexpr long kQuarantineMegabytes = 256;
// 64 << 20 is 64 MiB, the baseline file size.
constexpr qint64 kBaselineBytes = qint64(64) << 20;

// Reads ru_maxrss as kilobytes, as Linux reports it, and returns megabytes. The peak never falls,
// so a difference measures only new growth.
long peakResidentMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// Processor time of the calling thread, which opens and decodes (FFmpeg gets one thread).
qint64 processorMilliseconds() {
    // CLOCK_THREAD_CPUTIME_ID counts only this thread's processor time, not waiting or other
    // threads.
    timespec time{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
    // For example, 2 s and 345000000 ns give 2345 ms.
    return static_cast<qint64>(time.tv_sec) * 1000 + time.tv_nsec / 1'000'000;
}

// Writes `head`, then resize extends the file to `size` with zeros; sizes up to 8 GiB are used.
QString sparseFile(const QString& name, qint64 size, const QByteArray& head = {}) {
    const QString path = Fixtures::instance().path(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(head);
    EXPECT_TRUE(file.resize(size));
    return path;
}

// Processor time and memory growth measured for one piece of work.
struct Cost {
    qint64 milliseconds = 0; // processor time
    long megabytes = 0;      // growth of the process's peak
};

// Memory shows 0 when the work stays under the peak reached earlier in the process.
template <typename Work> Cost costOf(const Work& work) {
    const long before = peakResidentMegabytes();
    const qint64 start = processorMilliseconds();
    work();
    return {processorMilliseconds() - start, peakResidentMegabytes() - before};
}

// A failure or an end that costs what the same work on `baseline` (a file just past the bytes
// read before giving up) costs, in bounded memory.
void expectBounded(const Cost& cost, const Cost& baseline) {
    EXPECT_LT(cost.milliseconds, 2 * baseline.milliseconds + 250);
    EXPECT_LT(cost.megabytes, kBoundedMegabytes + (kAddressSanitizer ? kQuarantineMegabytes : 0));
}

// 64 MiB, 1 GiB and 8 GiB of zeros under each name must all fail with the same text at about the
// same cost.
TEST(AudioFileSizeTest, ZerosUnderAnAudioNameFailFastInBoundedMemory) {
    for (const char* extension : {"mp3", "m4a", "wav", "ogg"}) {
        Cost baseline;
        // The baseline size comes first, so `baseline` is set before the larger files are judged.
        for (const qint64 bytes : {kBaselineBytes, qint64(1) << 30, qint64(8) << 30}) {
            // For example, 1 << 30 bytes with mp3 gives "zeros-1024m.mp3".
            const QString name =
                QStringLiteral("zeros-%1m.%2").arg(bytes >> 20).arg(QLatin1String(extension));
            SCOPED_TRACE(name.toStdString());
            const QString path = sparseFile(name, bytes);
            QString error;
            const Cost cost = costOf([&] { EXPECT_EQ(AudioFile::open(path, &error), nullptr); });
            EXPECT_TRUE(error.contains(QStringLiteral("is not an audio file"))) << error.toStdString();
            if (bytes == kBaselineBytes) {
                baseline = cost;
            }
            expectBounded(cost, baseline);
            // Each large file is removed straight away, before the next one is made.
            QFile::remove(path);
        }
    }
}

TEST(AudioFileSizeTest, AudioFollowedByAGigabyteOfZerosPlaysItsAudioThenStops) {
    const QString source = Fixtures::instance().encode(QStringLiteral("short-before-zeros.mp3"),
                                                       sineSource(440.0, 0.5, 44100, 1.0),
                                                       {"-c:a", "libmp3lame", "-b:a", "128k"});
    QFile audio(source);
    ASSERT_TRUE(audio.open(QIODevice::ReadOnly));
    // The whole one-second MP3 becomes the head of each sparse file.
    const QByteArray head = audio.readAll();
    Cost baseline;
    for (const qint64 bytes : {kBaselineBytes, qint64(1) << 30}) {
        SCOPED_TRACE(bytes);
        const QString path =
            sparseFile(QStringLiteral("audio-then-zeros-%1m.mp3").arg(bytes >> 20), bytes, head);
        FrameCount decoded = 0;
        // Opening and decoding to the end both fall inside the measurement; a failed ASSERT here
        // returns from the lambda only.
        const Cost cost = costOf([&] {
            const auto file = openFile(path);
            ASSERT_NE(file, nullptr);
            QString error;
            auto decoder = AudioFileDecoder::open(*file, 0, -1, &error);
            ASSERT_NE(decoder, nullptr) << error.toStdString();
            std::vector<float> left(4096);
            std::vector<float> right(4096);
            int result = 0;
            // Reading stops at 0 or at a negative result.
            while ((result = decoder->read(left.data(), right.data(), 4096)) > 0) {
                decoded += result;
            }
        });
        if (bytes == kBaselineBytes) {
            baseline = cost;
        }
        expectBounded(cost, baseline);
        // The real second must come through, allowing 1152 frames short of 44100.
        EXPECT_GE(decoded, 44100 - 1152) << "the real second plays";
        // Less than two seconds, so the zeros do not turn into a long stretch of audio.
        EXPECT_LT(decoded, 2 * 44100);
        QFile::remove(path);
    }
}

TEST(AudioFileSizeTest, ATrackWithALargeCoverPictureStillOpens) {
    const QString source =
        Fixtures::instance().encode(QStringLiteral("short-for-cover.mp3"), sineSource(440.0, 0.5, 44100, 1.0),
                                    {"-c:a", "libmp3lame", "-b:a", "128k"});
    QFile audio(source);
    ASSERT_TRUE(audio.open(QIODevice::ReadOnly));
    // An ID3v2.3 tag with one 24 MB picture frame in front of the audio.
    QByteArray picture = QByteArray("\0image/jpeg\0\x03\0", 14) + QByteArray(24 << 20, '\x55');
    QByteArray frame = "APIC";
    // The frame size is written big-endian in four full 8-bit bytes.
    for (int shift : {24, 16, 8, 0}) {
        frame.append(static_cast<char>((picture.size() >> shift) & 0xff));
    }
    // Two zero flag bytes finish the frame header.
    frame.append(2, '\0');
    frame.append(picture);
    // Tag header: "ID3", version 3, revision 0, no flags.
    QByteArray tag = QByteArray("ID3\x03\0\0", 6);
    // The tag size uses 7 bits per byte, as ID3v2 headers require; the 25165848-byte frame fits
    // within 28 bits.
    for (int shift : {21, 14, 7, 0}) {
        tag.append(static_cast<char>((frame.size() >> shift) & 0x7f));
    }
    tag.append(frame);
    const QString path = writeBytes(QStringLiteral("with-cover.mp3"), tag + audio.readAll());
    const auto file = openFile(path);
    ASSERT_NE(file, nullptr);
    // The picture must not count toward duration: about one second.
    EXPECT_NEAR(file->duration(), 1.0, 0.03);
    const Decoded decoded = decodeSegment(*file, 0, -1);
    EXPECT_EQ(decoded.errorReads, 0);
    EXPECT_NEAR(middleTone(decoded.buffer, 0, 440.0), 0.5, 0.03);
}

TEST(AudioFileErrorTest, DecodeErrorMidStreamEndsSegmentOnce) {
    const QString good =
        Fixtures::instance().encode(QStringLiteral("damaged-source.m4a"), sineSource(440.0, 0.5, 44100, 4.0),
                                    {"-c:a", "aac", "-movflags", "+faststart"});
    QFile source(good);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    QByteArray bytes = source.readAll();
    // Zero the second half of the audio data: the container still hands out its packets, and the
    // decoder rejects every one of them.
    const qsizetype data = bytes.indexOf("mdat") + 8;
    ASSERT_GT(data, 8);
    // Halfway between the data start and the end of the file.
    const qsizetype from = data + (bytes.size() - data) / 2;
    std::fill(bytes.begin() + from, bytes.end(), '\0');
    const QString path = writeBytes(QStringLiteral("damaged.m4a"), bytes);

    const auto file = openFile(path);
    ASSERT_NE(file, nullptr);
    QString error;
    auto decoder = AudioFileDecoder::open(*file, 0, -1, &error);
    ASSERT_NE(decoder, nullptr) << error.toStdString();
    std::vector<float> left(4096);
    std::vector<float> right(4096);
    FrameCount decoded = 0;
    int result = 0;
    while ((result = decoder->read(left.data(), right.data(), 4096)) > 0) {
        decoded += result;
    }
    // The error shows up once as -1 after some good audio.
    EXPECT_EQ(result, -1);
    EXPECT_FALSE(decoder->errorText().isEmpty());
    // Between one and three of the four seconds decode before the damage.
    EXPECT_GT(decoded, 44100);
    EXPECT_LT(decoded, 3 * 44100);
    // After the error every read returns 0, so callers see the end of the segment.
    EXPECT_EQ(decoder->read(left.data(), right.data(), 4096), 0);
    EXPECT_EQ(decoder->read(left.data(), right.data(), 4096), 0);

    // readAll hits the same damage and names the file.
    EXPECT_FALSE(file->readAll(&error).has_value());
    EXPECT_TRUE(error.contains(QStringLiteral("damaged.m4a"))) << error.toStdString();
}

TEST(AudioFileErrorTest, FileGoneAfterOpenAndBadSegmentGiveTexts) {
    const QString path = Fixtures::instance().writeWav(
        QStringLiteral("vanishing.wav"), test::makeSine(440.0, 0.5f, 4410), test::WavSampleFormat::Int16);
    const auto file = openFile(path);
    ASSERT_NE(file, nullptr);

    QString error;
    // A negative start is rejected with a text.
    EXPECT_EQ(AudioFileDecoder::open(*file, -1, 100, &error), nullptr);
    EXPECT_FALSE(error.isEmpty());

    // The file is removed after a successful open; both the decoder and readAll must open the path
    // again and fail with text.
    ASSERT_TRUE(QFile::remove(path));
    error.clear();
    EXPECT_EQ(AudioFileDecoder::open(*file, 0, -1, &error), nullptr);
    EXPECT_TRUE(error.contains(QStringLiteral("could not be opened"))) << error.toStdString();
    error.clear();
    EXPECT_FALSE(file->readAll(&error).has_value());
    EXPECT_FALSE(error.isEmpty());
    // What was probed stays readable.
    EXPECT_EQ(file->frameCount(), 4410);
}

} // namespace
} // namespace vorlix::audio
