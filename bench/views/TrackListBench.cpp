// The import panel's track list under the 30 Hz position clock: the cost of one tick with
// fifty tracks in the library, all playing, in the main thread's processor time from the
// model's change until the rows have repainted.
#include "BenchSupport.h"
#include "PaintCounter.h"
#include "ShownDeck.h"

#include "Vorlix/deck/TrackSeekBar.h"
#include "Vorlix/kit/GlassPanel.h"

#include <QCoreApplication>
#include <QEvent>

#include <benchmark/benchmark.h>

#include <vector>

using namespace vorlix;
using namespace vorlix::bench;

namespace {

void TrackListUpdate(benchmark::State& state) {
    constexpr int trackCount = 50;
    ShownDeck shown;
    VorlixDeckView& deck = shown.deck;
    VorlixViewModel& model = deck.model();

    // Fifty tracks as the library holds them, each playing three minutes.
    QList<VorlImportedTrack> tracks;
    QSet<QUuid> playing;
    QHash<QUuid, double> durations;
    for (int index = 0; index < trackCount; ++index) {
        VorlImportedTrack track(QStringLiteral("/music/track %1.mp3").arg(index));
        track.waveformData = QList<float>(200, 0.5f);
        playing.insert(track.id);
        durations.insert(track.id, 180.0);
        tracks << track;
    }
    model.importedTracks = tracks;
    model.trackDurations = durations;
    model.playingTrackIds = playing;
    QCoreApplication::processEvents();
    deck.repaint();

    // The window paints on its own clock after a change: a tick is done when the first row's
    // seek bar has painted again. Counted in the main thread's processor time, so waiting for
    // that clock costs nothing and a busy machine distorts little.
    auto* firstBar = deck.importSection()->findChild<TrackSeekBar*>();
    PaintCounter watch;
    firstBar->installEventFilter(&watch);
    std::vector<double> milliseconds;
    double position = 0.0;
    for (auto _ : state) {
        watch.paints = 0;
        const double before = threadCpuSeconds();
        // One tick of the position clock rewrites every playing track's position.
        position += 1.0 / 30.0;
        model.trackPositions.mutate([&](QHash<QUuid, double>& positions) {
            for (const QUuid& id : playing) {
                positions[id] = position;
            }
        });
        while (watch.paints == 0) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        }
        const double elapsed = (threadCpuSeconds() - before) * 1e3;
        state.SetIterationTime(elapsed / 1e3);
        milliseconds.push_back(elapsed);
    }
    state.counters["median_ms"] = percentile(milliseconds, 0.5);
    state.counters["p95_ms"] = percentile(milliseconds, 0.95);
    state.counters["target_median_ms"] = 2.0;
}
BENCHMARK(TrackListUpdate)->Iterations(300)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
