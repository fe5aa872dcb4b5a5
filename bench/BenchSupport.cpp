/*
 * Measurement helpers for the benchmarks: CPU time and context switches read from the POSIX clocks
 * and getrusage, a nearest-rank percentile, MP3 fixtures made once with ffmpeg and then reused
 * from disk, and PacedDevice, which calls a render function from its own thread on a fixed 44.1
 * kHz block schedule. Its timings are complete once stop has joined that thread.
 */
#include "BenchSupport.h"

#include "Vorlix/model/DeskClock.h"
#include "audio/devices/OfflineDevice.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>

#include <sys/resource.h>

namespace vorlix::bench {

double processCpuSeconds() {
    timespec time{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &time);
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) * 1e-9;
}

double threadCpuSeconds() {
    timespec time{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) * 1e-9;
}

long processContextSwitches() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Voluntary switches (the process waited) and involuntary ones (it was preempted) are summed
    // into one count.
    return usage.ru_nvcsw + usage.ru_nivcsw;
}

double eventLoopThreadShare(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    QElapsedTimer wall;
    wall.start();
    const double cpuStart = threadCpuSeconds();
    loop.exec();
    // Thread CPU time over wall time: 0.05 s of CPU across a 10 s run gives 0.005, and a thread
    // that never idles gives about 1.
    return (threadCpuSeconds() - cpuStart) / (static_cast<double>(wall.nsecsElapsed()) * 1e-9);
}

QString fixtureDirectory() {
    const QString directory = QStringLiteral(VORLIX_BENCH_FIXTURES);
    QDir().mkpath(directory);
    return directory;
}

QStringList mp3Fixtures(int count, int seconds) {
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        // Index and length are both in the name, so each length gets its own files, and an
        // existing file is reused as it is.
        const QString path =
            QStringLiteral("%1/track-%2-%3s.mp3").arg(fixtureDirectory()).arg(i).arg(seconds);
        if (!QFileInfo::exists(path)) {
            // A chord with a moving bass and some noise, different for every track.
            const double root = 55.0 * std::pow(2.0, i / 12.0);
            const QString expression =
                QStringLiteral(
                    "0.25*sin(2*PI*%1*t)*(0.6+0.4*sin(2*PI*2*t))+0.15*sin(2*PI*%2*t)+0.1*sin(2*PI*%3*t)"
                    "+0.05*(random(0)-0.5)")
                    .arg(root)
                    .arg(root * 2.5198)
                    .arg(root * 3.7754);
            // aevalsrc takes one expression per channel, split by '|', so the same one twice gives
            // a stereo file with equal channels.
            const QString channels = expression + QLatin1Char('|') + expression;
            QProcess ffmpeg;
            ffmpeg.start(QStringLiteral("ffmpeg"),
                         {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                          QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                          QStringLiteral("aevalsrc=%1:s=44100:d=%2").arg(channels).arg(seconds),
                          QStringLiteral("-c:a"), QStringLiteral("libmp3lame"), QStringLiteral("-b:a"),
                          QStringLiteral("192k"), path});
            // A timeout of -1 waits with no limit, so ffmpeg has exited before the path is listed.
            ffmpeg.waitForFinished(-1);
        }
        paths << path;
    }
    return paths;
}

PacedDevice::PacedDevice(int blockFrames) : blockFrames_(blockFrames) {}

PacedDevice::~PacedDevice() {
    stop();
}

bool PacedDevice::start(RenderFunction render, QString*) {
    render_ = std::move(render);
    running_.store(true);
    thread_ = std::thread([this] {
        using Clock = std::chrono::steady_clock;
        std::vector<float> left(static_cast<std::size_t>(blockFrames_)),
            right(static_cast<std::size_t>(blockFrames_));
        float* channels[2] = {left.data(), right.data()};
        const auto period = std::chrono::duration<double>(blockFrames_ / 44100.0);
        auto next = Clock::now();
        // There is room for 65536 timings, about 380 s of 256-frame blocks. Later blocks still
        // render but are not timed, so the vector never reallocates.
        blockTimes_.reserve(1 << 16);
        while (running_.load()) {
            const auto begin = Clock::now();
            render_(channels, blockFrames_);
            const auto end = Clock::now();
            if (blockTimes_.size() < blockTimes_.capacity()) {
                blockTimes_.push_back(std::chrono::duration<double, std::milli>(end - begin).count());
            }
            // The deadline steps forward by a fixed period rather than from the block's end. A
            // late block is made up by a shorter sleep, so the average pace stays at 44.1 kHz.
            next += std::chrono::duration_cast<Clock::duration>(period);
            std::this_thread::sleep_until(next);
        }
    });
    return true;
}

void PacedDevice::stop() {
    // The exchange lets only the first stop after start join the thread, so the destructor's call
    // after an explicit stop does nothing.
    if (running_.exchange(false) && thread_.joinable()) {
        thread_.join();
    }
}

std::vector<double> PacedDevice::blockMilliseconds() const {
    return blockTimes_;
}

double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) {
        return 0.0;
    }
    std::sort(values.begin(), values.end());
    // This is the nearest-rank index: for 200 values and 0.99, ceil(198) - 1 = 197, which is the
    // 198th smallest value.
    const auto index = static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(values.size()))) - 1;
    return values[std::min(index, values.size() - 1)];
}

VorlixViewModel::Environment
offlineDeskEnvironment(const QString& documentsFolder,
                       std::function<std::unique_ptr<audio::AudioDevice>()> makeOutputDevice) {
    VorlixViewModel::Environment environment;
    environment.makeOutputDevice = makeOutputDevice ? std::move(makeOutputDevice) : [] {
        return std::make_unique<audio::OfflineDevice>(256);
    };
    environment.makeCaptureDevice = [] { return std::unique_ptr<audio::CaptureDevice>(); };
    environment.clock = std::make_shared<SystemDeskClock>();
    environment.documentsFolder = documentsFolder;
    environment.pickAudioFiles = [](QObject*, std::function<void(QStringList)>) {};
    return environment;
}

} // namespace vorlix::bench
