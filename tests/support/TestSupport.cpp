/*
 * Helpers for the tests, in four groups: ones that wait on the Qt event loop, ones that watch or
 * hold other processes, signal measurements and writers for audio buffers, and background playback
 * through pacat. waitUntil() is the shared poll loop; WaitingProgram, TracerHold and
 * hangingToolProcesses() all rely on it for their waits. procStatFields() parses /proc/<pid>/stat
 * for processEnded(), processState() and parentOf(), and processesMarked() uses processEnded() to
 * leave zombies out. processRange() feeds an audio unit consecutive in-place blocks, and both
 * processInBlocks() and processWithChangeAt() are built on it.
 */
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <clocale>
#include <cmath>
#include <csignal>
#include <cstring>
#include <numbers>

#include <sys/ptrace.h>
#include <sys/stat.h>

namespace vorlix::test {

// done() is checked before the deadline on every round, so a condition that already holds returns
// true even with a zero timeout, and it gets one last check after the time runs out. Events are
// handled for up to 5 ms per round, and the 1 ms sleep keeps the loop from spinning hot.
bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

ScopedGermanLocale::ScopedGermanLocale() {
    // previous_ was default-constructed before this body ran, so it holds the default locale from
    // before this change.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // A null locale only queries the current setting. The string it returns may be overwritten by
    // the next setlocale call, so it is copied before that call happens.
    const char* current = std::setlocale(LC_ALL, nullptr);
    previousC_ = current != nullptr ? current : "C";
    // The second name is tried only when the first fails, and a failed setlocale leaves the C
    // locale as it was.
    cLibraryGerman_ =
        std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr || std::setlocale(LC_ALL, "de_DE") != nullptr;
}

ScopedGermanLocale::~ScopedGermanLocale() {
    QLocale::setDefault(previous_);
    std::setlocale(LC_ALL, previousC_.c_str());
}

bool writeExecutable(const QString& path, const QByteArray& script) {
    // The write below goes to `path` plus ".part", so the data never appears under `path` until
    // the rename.
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        return false;
    }
    const QString part = path + QStringLiteral(".part");
    QFile file(part);
    // Truncate overwrites a .part left by an earlier failed call, and the size comparison catches
    // a short write.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(script) != script.size()) {
        return false;
    }
    file.close();
    constexpr QFileDevice::Permissions kExecutable =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
        QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
    // Permissions are set before the rename, so the file never appears at `path` without its
    // execute bits. The old file is removed first because QFile::rename does not overwrite an
    // existing target. If the removal fails, the rename is skipped and the .part file stays.
    return QFile::setPermissions(part, kExecutable) && (!QFile::exists(path) || QFile::remove(path)) &&
           QFile::rename(part, path);
}

WaitingProgram::WaitingProgram(const QString& path, const QByteArray& rest) : path_(path) {
    const QByteArray release = QFile::encodeName(path + QStringLiteral(".release"));
    // mkfifo fails when the release pipe already exists, and valid_ is then false. In the script,
    // $0 is its own path. The cat blocks while opening the pipe until some writer opens it, and
    // the script goes on to `rest` once cat reaches end of file.
    valid_ = ::mkfifo(release.constData(), 0600) == 0 &&
             writeExecutable(path, "#!/bin/sh\ntouch \"$0.waiting\"\ncat \"$0.release\" >/dev/null\n" + rest);
}

bool WaitingProgram::waitUntilARunWaits(int timeoutMs) const {
    return waitUntil([this] { return QFile::exists(path_ + QStringLiteral(".waiting")); }, timeoutMs);
}

bool WaitingProgram::letGo() const {
    // The mark goes first, so that the next run's mark tells a new run.
    QFile::remove(path_ + QStringLiteral(".waiting"));
    // Opening a FIFO for writing blocks until a reader has it open, so call this only after
    // waitUntilARunWaits(). Closing the write end gives the waiting cat its end of file.
    QFile release(path_ + QStringLiteral(".release"));
    if (!release.open(QIODevice::WriteOnly)) {
        return false;
    }
    release.close();
    return true;
}

QByteArray shellWritesItsPid(const QByteArray& file) {
    // The shell reads the file itself: /proc/self is the shell.
    return "read -r pid rest < /proc/self/stat; echo $pid > " + file;
}

namespace {

// The fields of /proc/<pid>/stat after the name, the state first and the parent next; none once
// the process is gone. The name is in parentheses and may hold any character.
QList<QByteArray> procStatFields(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray text = stat.readAll();
    // The last ')' is used because the name may itself contain ')' and spaces. For example, "42
    // (a) b) S 7 ..." yields ["S", "7", ...]; the +2 skips the ") ". A file that cannot be opened
    // means the process is gone.
    const qsizetype afterName = text.lastIndexOf(')');
    return afterName < 0 ? QList<QByteArray>() : text.mid(afterName + 2).split(' ');
}

} // namespace

bool processEnded(qint64 pid) {
    const QList<QByteArray> fields = procStatFields(pid);
    // A zombie has exited and waits only to be reaped, so it counts as ended.
    return fields.isEmpty() || fields[0] == "Z";
}

char processState(qint64 pid) {
    const QList<QByteArray> fields = procStatFields(pid);
    return fields.isEmpty() || fields[0].isEmpty() ? 0 : fields[0][0];
}

qint64 parentOf(qint64 pid) {
    const QList<QByteArray> fields = procStatFields(pid);
    // Returns 0 when the field is missing and also when it does not parse as a number.
    return fields.size() > 1 ? fields[1].toLongLong() : 0;
}

TracerHold::TracerHold(qint64 pid) : pid_(pid) {
    const auto traced = static_cast<pid_t>(pid);
    // PTRACE_SEIZE attaches without stopping the process. If it fails, nothing is attached and
    // active_ stays false.
    if (::ptrace(PTRACE_SEIZE, traced, nullptr, nullptr) != 0) {
        return;
    }
    // 't': stopped by its tracer.
    active_ = ::ptrace(PTRACE_INTERRUPT, traced, nullptr, nullptr) == 0 &&
              waitUntil([pid] { return processState(pid) == 't'; });
    // If the interrupt fails, or the process does not reach 't' within waitUntil's default
    // timeout, the tracer detaches so that no half-made hold is left behind.
    if (!active_) {
        ::ptrace(PTRACE_DETACH, traced, nullptr, nullptr);
    }
}

TracerHold::~TracerHold() {
    // Gone already when it was killed meanwhile.
    if (active_) {
        ::ptrace(PTRACE_DETACH, static_cast<pid_t>(pid_), nullptr, nullptr);
    }
}

std::optional<std::pair<qint64, qint64>> hangingToolProcesses(const QString& folder) {
    std::optional<std::pair<qint64, qint64>> found;
    // Polls for up to 20 s. A file that so far holds only one id keeps the poll going. For
    // example, "123\n456\n" becomes "123 456" after simplified() and then the pair (123, 456).
    waitUntil(
        [&] {
            const QStringList files = QDir(folder).entryList({QStringLiteral("*.pids")}, QDir::Files);
            // Only the first *.pids file in the listing's name order is read. With none present,
            // the empty name makes the open fail and the poll continues.
            QFile file(files.isEmpty() ? QString() : QDir(folder).filePath(files.front()));
            if (!file.open(QIODevice::ReadOnly)) {
                return false;
            }
            const QList<QByteArray> ids = file.readAll().simplified().split(' ');
            if (ids.size() == 2) {
                found = std::pair<qint64, qint64>(ids[0].toLongLong(), ids[1].toLongLong());
            }
            return found.has_value();
        },
        20000);
    // Holds no value on timeout, because `found` is set only when exactly two ids were read.
    return found;
}

QList<qint64> processesMarked(const QString& mark) {
    const QByteArray marked = mark.toUtf8();
    QList<qint64> found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool isProcess = false;
        const qint64 pid = entry.toLongLong(&isProcess);
        // Entries that are not numbers are not processes. This process is skipped because its own
        // command line may carry the mark.
        if (!isProcess || pid == QCoreApplication::applicationPid()) {
            continue;
        }
        // A zombie's command line is empty.
        QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(pid));
        // cmdline holds the arguments separated by NUL bytes, so the mark matches anywhere inside
        // them. processEnded() also drops a process that ended between the listing and this read.
        if (commandLine.open(QIODevice::ReadOnly) && commandLine.readAll().contains(marked) &&
            !processEnded(pid)) {
            found << pid;
        }
    }
    return found;
}

MarkedProcessesEnded::~MarkedProcessesEnded() {
    // The results of kill are ignored, since a listed process may already have ended.
    for (const qint64 pid : processesMarked(mark)) {
        ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
}

void spinEventLoop(int milliseconds) {
    // Unlike waitUntil(), this always spends the whole time. With 0 the deadline has already
    // expired, so no events are handled at all.
    QDeadlineTimer deadline(milliseconds);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

void settleEventLoop(int turns) {
    for (int turn = 0; turn < turns; ++turn) {
        // Delivers queued posted events first, then handles the rest. Each turn has no time limit.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

QString fixturePath(const QString& name) {
    // VORLIX_TEST_FIXTURES must expand to a string literal for QStringLiteral; the separator is
    // added here.
    return QStringLiteral(VORLIX_TEST_FIXTURES) + QLatin1Char('/') + name;
}

QString screenshotPath(const QString& name) {
    // The folder is relative to the current working directory, and a failed mkpath is not
    // reported.
    QDir folder(QDir::current().filePath(QStringLiteral("screenshots")));
    folder.mkpath(QStringLiteral("."));
    return folder.filePath(name);
}

double rms(const float* samples, std::size_t count) {
    // Returns 0 on empty input so there is no division by zero. The sum is kept in double. For
    // example, {1, -1} gives sqrt(2 / 2) = 1.
    if (count == 0) {
        return 0.0;
    }
    double sum = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        sum += static_cast<double>(samples[i]) * samples[i];
    }
    return std::sqrt(sum / static_cast<double>(count));
}

double rms(const std::vector<float>& samples) {
    return rms(samples.data(), samples.size());
}

double toneAmplitude(const float* samples, std::size_t count, double frequency, double sampleRate) {
    // Fewer than two samples would make count - 1 zero in the window formula.
    if (count < 2) {
        return 0.0;
    }
    const double omega = 2.0 * std::numbers::pi * frequency / sampleRate;
    double real = 0.0;
    double imag = 0.0;
    double windowSum = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        // The Hann window is 0 at both ends and 1 in the middle. It damps the leakage from a
        // frequency that falls between the DFT bins.
        const double window = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) /
                                                   static_cast<double>(count - 1));
        const double x = samples[i] * window;
        real += x * std::cos(omega * static_cast<double>(i));
        imag -= x * std::sin(omega * static_cast<double>(i));
        windowSum += window;
    }
    // A sine of amplitude A correlates to about A·Σw/2, so doubling and dividing by the window sum
    // gives back A. For example, a 0.5 tone returns about 0.5.
    return 2.0 * std::sqrt(real * real + imag * imag) / windowSum;
}

double bandEnergy(const float* samples, std::size_t count, double lowHz, double highHz, double sampleRate) {
    if (count == 0) {
        return 0.0;
    }
    const double binHz = sampleRate / static_cast<double>(count);
    // Bin width is sampleRate/count. For example, 441 samples at 44100 Hz give 100 Hz bins, and a
    // band of 150 to 420 Hz takes bins ceil(1.5) = 2 through floor(4.2) = 4. Bin 0, the DC
    // component, is never counted.
    const auto firstBin = static_cast<std::size_t>(std::max(1.0, std::ceil(lowHz / binHz)));
    const auto lastBin = static_cast<std::size_t>(std::floor(highHz / binHz));
    double energy = 0.0;
    // Bins stop below count/2, so nothing at or above Nyquist is summed. A band that is empty or
    // inverted returns 0. The cost is the number of bins times count.
    for (std::size_t bin = firstBin; bin <= lastBin && bin < count / 2; ++bin) {
        const double omega = 2.0 * std::numbers::pi * static_cast<double>(bin) / static_cast<double>(count);
        double real = 0.0;
        double imag = 0.0;
        for (std::size_t i = 0; i < count; ++i) {
            real += samples[i] * std::cos(omega * static_cast<double>(i));
            imag -= samples[i] * std::sin(omega * static_cast<double>(i));
        }
        energy += (real * real + imag * imag) / static_cast<double>(count);
    }
    return energy;
}

long firstAbove(const float* samples, std::size_t count, float threshold) {
    for (std::size_t i = 0; i < count; ++i) {
        // The comparison is strict and uses the magnitude, so a sample exactly at the threshold
        // does not count.
        if (std::fabs(samples[i]) > threshold) {
            return static_cast<long>(i);
        }
    }
    return -1;
}

bool allFinite(const float* samples, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        // Both NaN and ±infinity fail this check, while empty input passes.
        if (!std::isfinite(samples[i])) {
            return false;
        }
    }
    return true;
}

namespace {
void putLe(QByteArray& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        // Least significant byte first. For example, 0x12345678 over 4 bytes becomes 78 56 34 12,
        // and with 2 bytes only the low 16 bits are written.
        out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}
} // namespace

bool writeWav(const QString& path, const audio::AudioBuffer& buffer, WavSampleFormat format) {
    const int channels = buffer.channelCount();
    const auto frames = static_cast<std::uint32_t>(buffer.frameCount());
    const int bytesPerSample = format == WavSampleFormat::Int16 ? 2 : 4;
    // For example, 44100 stereo Int16 frames give 44100 × 2 × 2 = 176400 bytes.
    const std::uint32_t dataBytes = frames * static_cast<std::uint32_t>(channels * bytesPerSample);
    const auto rate = static_cast<std::uint32_t>(buffer.sampleRate());
    QByteArray out;
    out.append("RIFF");
    // 36 covers "WAVE", the 24-byte fmt chunk and the 8-byte data header. Float32 adds 14 more: 2
    // for the cbSize field and 12 for the fact chunk.
    putLe(out, 36 + dataBytes + (format == WavSampleFormat::Float32 ? 14 : 0), 4);
    out.append("WAVE");
    out.append("fmt ");
    // Tag 1 is integer PCM with a 16-byte fmt body. Tag 3 is IEEE float, whose 18-byte body ends
    // with the cbSize written below.
    if (format == WavSampleFormat::Int16) {
        putLe(out, 16, 4);
        putLe(out, 1, 2);
    } else {
        putLe(out, 18, 4);
        putLe(out, 3, 2);
    }
    putLe(out, static_cast<std::uint32_t>(channels), 2);
    putLe(out, rate, 4);
    // These are the byte rate, the bytes per frame (block align) and the bits per sample, in that
    // order.
    putLe(out, rate * static_cast<std::uint32_t>(channels * bytesPerSample), 4);
    putLe(out, static_cast<std::uint32_t>(channels * bytesPerSample), 2);
    putLe(out, static_cast<std::uint32_t>(8 * bytesPerSample), 2);
    if (format == WavSampleFormat::Float32) {
        putLe(out, 0, 2);
        out.append("fact");
        putLe(out, 4, 4);
        // The fact chunk holds the sample count per channel, which here is the frame count.
        putLe(out, frames, 4);
    }
    out.append("data");
    putLe(out, dataBytes, 4);
    // Frame-major order interleaves the channels as L R L R for stereo.
    for (std::uint32_t i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            const float sample = buffer.channel(c)[i];
            if (format == WavSampleFormat::Int16) {
                const float clamped = std::max(-1.0f, std::min(1.0f, sample));
                // Clamping first keeps the scaled value inside int16. lrint rounds to the nearest
                // value, and -1.0 maps to -32767, never to -32768.
                const auto value = static_cast<std::int16_t>(std::lrint(clamped * 32767.0f));
                putLe(out, static_cast<std::uint16_t>(value), 2);
            } else {
                std::uint32_t bits = 0;
                // memcpy reads the float's bits without aliasing the pointer, and putLe then
                // writes them little-endian.
                std::memcpy(&bits, &sample, 4);
                putLe(out, bits, 4);
            }
        }
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    // The whole file is built in memory and written with one call, so a short write returns false.
    return file.write(out) == out.size();
}

audio::AudioBuffer makeSine(double frequency, float amplitude, audio::FrameCount frames, int channels,
                            double sampleRate) {
    audio::AudioBuffer buffer(channels, frames, sampleRate);
    for (audio::FrameCount i = 0; i < frames; ++i) {
        // The phase is computed fresh from the index at each sample rather than accumulated, so it
        // does not drift. For example, 11025 Hz at 44100 gives 0, A, about 0, -A.
        const auto value = static_cast<float>(
            amplitude * std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(i) / sampleRate));
        for (int c = 0; c < channels; ++c) {
            buffer.channel(c)[i] = value;
        }
    }
    return buffer;
}

} // namespace vorlix::test

#include "audio/units/AudioUnitProcessor.h"

#include <algorithm>
#include <random>

namespace vorlix::test {

namespace {
void processRange(audio::AudioUnitProcessor& unit, audio::AudioBuffer& buffer, audio::FrameCount begin,
                  audio::FrameCount end, int blockFrames) {
    const int channelCount = buffer.channelCount();
    std::vector<float*> channels(static_cast<std::size_t>(channelCount));
    // Each call gets pointers offset by `at`, so the unit works in place and the last block is
    // shortened. For example, [0, 1000) with 512-frame blocks gives 512 and then 488. An empty
    // range makes no calls, and blockFrames must be positive for the loop to advance.
    for (audio::FrameCount at = begin; at < end; at += blockFrames) {
        for (int c = 0; c < channelCount; ++c) {
            channels[static_cast<std::size_t>(c)] = buffer.channel(c) + at;
        }
        unit.process(channels.data(), channelCount,
                     static_cast<int>(std::min<audio::FrameCount>(blockFrames, end - at)));
    }
}
} // namespace

void processInBlocks(audio::AudioUnitProcessor& unit, audio::AudioBuffer& buffer, int blockFrames) {
    processRange(unit, buffer, 0, buffer.frameCount(), blockFrames);
}

void processWithChangeAt(audio::AudioUnitProcessor& unit, audio::AudioBuffer& buffer,
                         audio::FrameCount changeAt, const std::function<void()>& change, int blockFrames) {
    // For example, changeAt 700 with 512-frame blocks: [0, 512), then [512, 700) as 188 frames,
    // the change, [700, 1024) as 324 frames, then [1024, end). When changeAt is a multiple, the
    // middle ranges collapse and the change falls on a block boundary. Every block boundary after
    // the change matches processInBlocks().
    const audio::FrameCount blockStart = changeAt - changeAt % blockFrames;
    processRange(unit, buffer, 0, blockStart, blockFrames);
    processRange(unit, buffer, blockStart, changeAt, blockFrames);
    change();
    processRange(unit, buffer, changeAt,
                 std::min<audio::FrameCount>(blockStart + blockFrames, buffer.frameCount()), blockFrames);
    processRange(unit, buffer, blockStart + blockFrames, buffer.frameCount(), blockFrames);
}

long firstDifference(const audio::AudioBuffer& a, const audio::AudioBuffer& b) {
    const audio::FrameCount frames = std::min(a.frameCount(), b.frameCount());
    const int channels = std::min(a.channelCount(), b.channelCount());
    for (audio::FrameCount i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            // Comparing bits means -0.0 and 0.0 differ while identical NaNs match.
            if (std::memcmp(a.channel(c) + i, b.channel(c) + i, sizeof(float)) != 0) {
                return static_cast<long>(i);
            }
        }
    }
    const bool sameShape = a.frameCount() == b.frameCount() && a.channelCount() == b.channelCount();
    // When the common part is equal but the shapes differ, this returns the shorter frame count.
    // For example, 100 and 120 frames give 100, even when only the channel counts differ.
    return sameShape ? -1 : static_cast<long>(frames);
}

audio::AudioBuffer makeWhiteNoise(audio::FrameCount frames, float amplitude, unsigned seed, int channels) {
    audio::AudioBuffer buffer(channels, frames);
    // One generator fills the channels one after another, so each channel continues the sequence
    // and differs from the others. The same seed with the same standard library gives the same
    // buffer.
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> distribution(-amplitude, amplitude);
    for (int c = 0; c < channels; ++c) {
        std::generate_n(buffer.channel(c), frames, [&] { return distribution(generator); });
    }
    return buffer;
}

float largestSampleStep(const float* samples, std::size_t begin, std::size_t end) {
    float largest = 0.0f;
    // The start is at least 1 so that i - 1 is valid. When begin is positive, the step from the
    // sample just before `begin` is counted too. Fewer than two samples give 0.
    for (std::size_t i = std::max<std::size_t>(begin, 1); i < end; ++i) {
        largest = std::max(largest, std::fabs(samples[i] - samples[i - 1]));
    }
    return largest;
}

} // namespace vorlix::test

#include <QDir>
#include <QProcess>

namespace vorlix::test {

BackgroundSinkPlayback::BackgroundSinkPlayback() = default;

BackgroundSinkPlayback::~BackgroundSinkPlayback() {
    stop();
}

bool BackgroundSinkPlayback::start(const audio::AudioBuffer& buffer) {
    // Stopping first ends any earlier playback and removes its file.
    stop();
    static int counter = 0;
    path_ = QDir::temp().filePath(
        QStringLiteral("vorlix-playback-%1-%2.raw").arg(QCoreApplication::applicationPid()).arg(++counter));
    // Each frame takes 8 bytes: two 4-byte floats. A mono buffer is copied to both sides, and
    // channels past the second are dropped.
    QByteArray data(static_cast<qsizetype>(buffer.frameCount() * 8), Qt::Uninitialized);
    auto* samples = reinterpret_cast<float*>(data.data());
    for (audio::FrameCount i = 0; i < buffer.frameCount(); ++i) {
        samples[2 * i] = buffer.channel(0)[i];
        samples[2 * i + 1] = buffer.channelCount() > 1 ? buffer.channel(1)[i] : buffer.channel(0)[i];
    }
    QFile file(path_);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size()) {
        // On failure path_ stays set, so stop() still removes the partial file.
        return false;
    }
    file.close();
    process_ = std::make_unique<QProcess>();
    process_->start(QStringLiteral("pacat"),
                    {QStringLiteral("--playback"), QStringLiteral("--format=float32le"),
                     QStringLiteral("--rate=44100"), QStringLiteral("--channels=2"), QStringLiteral("--raw"),
                     path_});
    // Returns false when pacat does not start within 5 s, for example when it is not installed.
    return process_->waitForStarted(5000);
}

void BackgroundSinkPlayback::stop() {
    // The wait lets the kill finish before the file is removed. A second call does nothing,
    // because both process_ and path_ are empty by then.
    if (process_ && process_->state() != QProcess::NotRunning) {
        process_->kill();
        process_->waitForFinished(3000);
    }
    process_.reset();
    if (!path_.isEmpty()) {
        QFile::remove(path_);
        path_.clear();
    }
}

} // namespace vorlix::test
