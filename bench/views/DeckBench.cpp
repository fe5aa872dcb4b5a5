// The deck screen's costs: a full repaint, the main thread's share while the desk plays and
// while it only shows its rippling waveform, and the time to its first frame against a bare
// window's.
#include "BenchSupport.h"
#include "ShownDeck.h"

#include "Vorlix/deck/FuturisticWaveformView.h"
#include "Vorlix/kit/GlassPanel.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>

using namespace vorlix;
using namespace vorlix::bench;

namespace {

qint64 monotonicNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// One full repaint of the deck at its minimum size on the raster backing store.
void DeckPaint(benchmark::State& state) {
    ShownDeck shown;
    VorlixDeckView& deck = shown.deck;
    deck.repaint();
    for (auto _ : state) {
        deck.repaint();
    }
}
BENCHMARK(DeckPaint)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The main thread's share of one core while the desk plays: transport running, four
// tracks looping, meters moving, for ten seconds.
void DeckIdleCpu(benchmark::State& state) {
    ShownDeck shown([] { return std::make_unique<PacedDevice>(256); });
    VorlixViewModel& model = shown.deck.model();
    for (const QString& path : mp3Fixtures(4, 30)) {
        const VorlImportedTrack track(path);
        model.importedTracks.mutate([&](auto& list) { list.append(track); });
        model.toggleTrackPlayback(track.id);
    }
    model.togglePlay();
    double share = 0.0;
    double meterPeak = 0.0;
    QTimer meterWatch;
    QObject::connect(&meterWatch, &QTimer::timeout,
                     [&] { meterPeak = std::max(meterPeak, model.meterMaster.get()); });
    meterWatch.start(100);
    for (auto _ : state) {
        share = eventLoopThreadShare();
    }
    state.counters["main_thread_cpu"] = share;
    state.counters["meter_peak"] = meterPeak;
}
BENCHMARK(DeckIdleCpu)->Iterations(1)->Unit(benchmark::kMillisecond);

// The main thread's share of one core while the deck shows its waveform section and
// nothing plays: the generated wave ripples at its frame rate, for ten seconds.
void DeckIdleRipple(benchmark::State& state) {
    ShownDeck shown;
    VorlixDeckView& deck = shown.deck;
    GlassPanel* section = deck.waveformSection();
    shown.bringIntoView(section);
    auto* display = section->findChild<FuturisticWaveformView*>();
    if (display == nullptr || !display->isAnimating()) {
        state.SkipWithError("the waveform does not ripple on screen");
        return;
    }
    double share = 0.0;
    const int framesBefore = display->lanePicturesDrawn();
    for (auto _ : state) {
        share = eventLoopThreadShare();
    }
    state.counters["main_thread_cpu"] = share;
    state.counters["frames_per_s"] = (display->lanePicturesDrawn() - framesBefore) / 10.0;
}
BENCHMARK(DeckIdleRipple)->Iterations(1)->Unit(benchmark::kMillisecond);

// Where the start-up benchmark's children show their window: offscreen, or on the test
// services' X display through the xcb platform, as a user's desk starts.
enum class FramePlatform { offscreen, x11 };

// Starts `program` with `arguments`; the seconds from the start of the process to its first
// painted frame.
double firstFrameSeconds(const QString& program, const QStringList& arguments,
                         const QProcessEnvironment& environment) {
    QProcess child;
    child.setProcessEnvironment(environment);
    const qint64 start = monotonicNanoseconds();
    child.start(program, arguments);
    if (!child.waitForFinished(60000)) {
        child.kill();
        child.waitForFinished(2000);
        return -1.0;
    }
    const QByteArray out = child.readAllStandardOutput().trimmed();
    bool ok = false;
    const qint64 painted = out.split('\n').last().toLongLong(&ok);
    return ok ? static_cast<double>(painted - start) * 1e-9 : -1.0;
}

// From process start to the first painted deck frame, against a bare QWidget window
// started the same way in the same run, pair by pair. One untimed pair first, so that
// neither side pays for reading the program and its libraries from disk. The pairs take
// turns at which side starts first, as a process starts a little slower right after the
// desk has run. The ratio's median is the figure; its quartiles show how far single pairs
// stray from it: a process that lands on a busy processor of a virtual machine takes tens
// of milliseconds longer, hence the many pairs. On X11 the first frame is the one painted
// to the mapped window, after the display has been opened, and the bare window is a
// program of its own that links Qt alone, so the libraries the desk loads count too: that
// ratio is what a user waits for, and the one with a target. Offscreen the bare window's own
// start differs tenfold from one machine to another, so there the deck's time is the figure
// and its ratio only information.
void StartupToFirstFrame(benchmark::State& state, FramePlatform platform) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (platform == FramePlatform::offscreen) {
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    } else {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) {
            state.SkipWithError("no test display: run through make bench, which starts the test services");
            return;
        }
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    }
    const auto seconds = [&](const char* what) {
        const bool bare = qstrcmp(what, "bare") == 0;
        if (bare && platform == FramePlatform::x11) {
            return firstFrameSeconds(QStringLiteral(VORLIX_BARE_FRAME), {}, environment);
        }
        return firstFrameSeconds(QStringLiteral(VORLIX_FIRST_FRAME), {QString::fromLatin1(what)},
                                 environment);
    };
    if (seconds("bare") <= 0.0 || seconds("deck") <= 0.0) {
        state.SkipWithError("a child did not paint its first frame");
        return;
    }
    std::vector<double> ratios;
    std::vector<double> deckTimes;
    std::vector<double> bareTimes;
    bool bareFirst = true;
    for (auto _ : state) {
        double bare = 0.0;
        double deck = 0.0;
        if (bareFirst) {
            bare = seconds("bare");
            deck = seconds("deck");
        } else {
            deck = seconds("deck");
            bare = seconds("bare");
        }
        bareFirst = !bareFirst;
        if (bare <= 0.0 || deck <= 0.0) {
            state.SkipWithError("a child did not paint its first frame");
            return;
        }
        bareTimes.push_back(bare);
        deckTimes.push_back(deck);
        ratios.push_back(deck / bare);
    }
    state.counters["vs_bare_qt"] = percentile(ratios, 0.5);
    state.counters["vs_bare_qt_p25"] = percentile(ratios, 0.25);
    state.counters["vs_bare_qt_p75"] = percentile(ratios, 0.75);
    state.counters["deck_ms"] = percentile(deckTimes, 0.5) * 1000.0;
    state.counters["bare_ms"] = percentile(bareTimes, 0.5) * 1000.0;
    if (platform == FramePlatform::x11) {
        state.counters["target_vs_bare_qt"] = 2.5;
    }
}

void StartupToFirstFrame(benchmark::State& state) {
    StartupToFirstFrame(state, FramePlatform::offscreen);
}
BENCHMARK(StartupToFirstFrame)->Iterations(31)->Unit(benchmark::kMillisecond);
// The same pairs on the test services' X display.
BENCHMARK_CAPTURE(StartupToFirstFrame, x11, FramePlatform::x11)
    ->Iterations(31)
    ->Unit(benchmark::kMillisecond);

} // namespace
