#pragma once

#include "audio/graph/AudioBuffer.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QLocale>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vorlix::test {

// Spins the Qt event loop until `done` holds or `timeoutMs` passes; returns whether it held.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 5000);
// Spins the Qt event loop for about `milliseconds`.
void spinEventLoop(int milliseconds);
// Milliseconds `action` took.
template <typename Action> qint64 millisecondsOf(Action&& action) {
    QElapsedTimer timer;
    timer.start();
    action();
    return timer.elapsed();
}
// Whether process `pid` has ended: gone, or a zombie that only waits to be reaped.
bool processEnded(qint64 pid);
// Process `pid`'s state as /proc gives it ('T' when stopped, 'Z' a zombie); 0 once it is gone.
char processState(qint64 pid);
// Process `pid`'s parent; 0 once it is gone.
qint64 parentOf(qint64 pid);
// Holds process `pid` as a debugger holds what it traces: it stops where it is and no signal
// wakes it, SIGCONT included, until it is killed or this lets it go; so it stands for a process
// that cannot answer. Needs the right to trace it (a process of one's own tree, or root). Made
// and ended on one thread.
class TracerHold {
  public:
    explicit TracerHold(qint64 pid);
    ~TracerHold();
    TracerHold(const TracerHold&) = delete;
    TracerHold& operator=(const TracerHold&) = delete;

    // Whether the process is held.
    bool active() const { return active_; }

  private:
    qint64 pid_;
    bool active_ = false;
};
// A shell command that writes the shell's process id as this process knows it (as /proc shows it)
// to `file`, a shell word: a program the guard runs in a PID namespace of its own has another
// number there.
QByteArray shellWritesItsPid(const QByteArray& file);
// The process ids the fake yt-dlp's "hang" run leaves beside its file in `folder` once it has
// started a program of its own: the tool's, then that program's. None if they do not come.
std::optional<std::pair<qint64, qint64>> hangingToolProcesses(const QString& folder);
// The living processes whose command line holds `mark`, this one left out: a test marks the
// processes it starts (an argument, a link) and finds every one of them, however far away from
// it they were started.
QList<qint64> processesMarked(const QString& mark);
// Kills every process marked with `mark` when it goes, so that what a failing test left running
// does not outlive it.
struct MarkedProcessesEnded {
    ~MarkedProcessesEnded();
    QString mark;
};
// Runs `turns` turns of the event loop, each delivering every posted event: layouts settle
// one level per turn, so counting turns rather than time holds on a busy machine too.
void settleEventLoop(int turns = 20);

QString fixturePath(const QString& name);

// Puts a program at `path` as installers do: written beside it, made executable (by all),
// renamed into place, so nothing ever runs a half-written file. Makes the folder.
// A German desktop for one scope: Qt's default locale and, where the machine has one, the
// C library's write a decimal comma. Both are put back after.
class ScopedGermanLocale {
  public:
    ScopedGermanLocale();
    ~ScopedGermanLocale();
    ScopedGermanLocale(const ScopedGermanLocale&) = delete;
    ScopedGermanLocale& operator=(const ScopedGermanLocale&) = delete;
    // False on a machine without a German C locale: only Qt's is German then.
    bool cLibraryIsGerman() const { return cLibraryGerman_; }

  private:
    QLocale previous_;
    std::string previousC_;
    bool cLibraryGerman_ = false;
};

bool writeExecutable(const QString& path, const QByteArray& script = "#!/bin/sh\nexit 0\n");

// A program standing for one that hangs on a stalled service: each run leaves a mark that it
// has started and waits until the test lets it go, then runs `rest` (shell) with its arguments.
class WaitingProgram {
  public:
    WaitingProgram(const QString& path, const QByteArray& rest);
    bool valid() const { return valid_; }
    const QString& path() const { return path_; }
    // Spins the event loop until a run waits.
    bool waitUntilARunWaits(int timeoutMs = 5000) const;
    // Lets the waiting run go on.
    bool letGo() const;

  private:
    QString path_;
    bool valid_ = false;
};

// Sets (or removes, with no value) an environment variable of this process for one scope.
class ScopedEnvironmentVariable {
  public:
    ScopedEnvironmentVariable(const char* name, const std::optional<QByteArray>& value)
        : name_(name), saved_(qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt) {
        apply(value);
    }
    ~ScopedEnvironmentVariable() { apply(saved_); }
    ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
    ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

  private:
    void apply(const std::optional<QByteArray>& value) {
        if (value) {
            qputenv(name_, *value);
        } else {
            qunsetenv(name_);
        }
    }

    const char* name_;
    std::optional<QByteArray> saved_;
};

// Where a test saves a picture for people to look at: screenshots/<name> in the build's
// test folder (the folder is made). Never compared against: pictures are not golden files.
QString screenshotPath(const QString& name);

// Signal measurements used by the audio tests.
double rms(const float* samples, std::size_t count);
double rms(const std::vector<float>& samples);
// Amplitude of the sinusoid at `frequency` in the samples (Goertzel, Hann window corrected).
double toneAmplitude(const float* samples, std::size_t count, double frequency, double sampleRate = 44100.0);
// Energy of the samples between two frequencies, from a plain DFT over bins (fine for short windows).
double bandEnergy(const float* samples, std::size_t count, double lowHz, double highHz,
                  double sampleRate = 44100.0);
// Index of the first sample whose magnitude exceeds `threshold`, or -1.
long firstAbove(const float* samples, std::size_t count, float threshold);
bool allFinite(const float* samples, std::size_t count);

enum class WavSampleFormat { Int16, Float32 };
// Writes a RIFF WAVE file of the buffer (interleaving its channels). Returns false on I/O error.
bool writeWav(const QString& path, const audio::AudioBuffer& buffer, WavSampleFormat format);

// A sine of the given frequency and amplitude, same on every channel.
audio::AudioBuffer makeSine(double frequency, float amplitude, audio::FrameCount frames, int channels = 2,
                            double sampleRate = 44100.0);

} // namespace vorlix::test

namespace vorlix::audio {
class AudioUnitProcessor;
}

namespace vorlix::test {

// Runs the whole buffer through the unit in place, in blocks of the size the graph renders.
void processInBlocks(audio::AudioUnitProcessor& unit, audio::AudioBuffer& buffer, int blockFrames = 512);
// Uniform white noise in [-amplitude, amplitude), different on every channel, repeatable for a seed.
audio::AudioBuffer makeWhiteNoise(audio::FrameCount frames, float amplitude, unsigned seed = 1,
                                  int channels = 2);
// Largest difference between neighbouring samples in [begin, end): a click stands out here.
float largestSampleStep(const float* samples, std::size_t begin, std::size_t end);
// As processInBlocks(), calling `change` (a parameter change) right before frame `changeAt`,
// which lands in the middle of a block when it is not a multiple of the block size.
void processWithChangeAt(audio::AudioUnitProcessor& unit, audio::AudioBuffer& buffer,
                         audio::FrameCount changeAt, const std::function<void()>& change,
                         int blockFrames = 512);
// Index of the first frame where the buffers differ on any channel (bit for bit), or -1.
long firstDifference(const audio::AudioBuffer& a, const audio::AudioBuffer& b);

} // namespace vorlix::test

#include <memory>

class QProcess;

namespace vorlix::test {

// Plays a buffer into the default sink with pacat in the background (from a
// temporary file, so nothing waits for the server to take it); the playback ends
// with the buffer, on stop() or when this is destroyed.
class BackgroundSinkPlayback {
  public:
    BackgroundSinkPlayback();
    ~BackgroundSinkPlayback();
    BackgroundSinkPlayback(const BackgroundSinkPlayback&) = delete;
    BackgroundSinkPlayback& operator=(const BackgroundSinkPlayback&) = delete;

    bool start(const audio::AudioBuffer& buffer);
    void stop();

  private:
    std::unique_ptr<QProcess> process_;
    QString path_;
};

} // namespace vorlix::test
