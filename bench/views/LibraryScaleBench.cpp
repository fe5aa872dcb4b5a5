// A library of five hundred tracks on the deck: the longest block of the main thread from the
// deck's making until the library has settled (every row shown, every waveform summary in),
// and, over many removals one after another, the main thread's processor time for one removal
// with the frames of its animation and the longest it was held during any of them.
#include "BenchSupport.h"
#include "PaintCounter.h"

#include "Vorlix/deck/ImportPanel.h"
#include "Vorlix/deck/TrackRowView.h"
#include "Vorlix/deck/VorlixDeckView.h"
#include "Vorlix/kit/GlassPanel.h"
#include "Vorlix/kit/LabelButton.h"
#include "Vorlix/library/DownloadsManifest.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>
#include <vector>

using namespace vorlix;
using namespace vorlix::bench;

namespace {

constexpr int kTrackCount = 500;
// As many as a person clears away in one sitting, clicking one row's remove button after another:
// what holds the main thread only now and then shows among so many.
constexpr int kRemovals = 75;

// Fills Documents as a user with a large library has it: the downloads folder with
// kTrackCount MP3 files and the manifest that names them.
bool fillLibrary(const QString& documents) {
    const QDir folder(QDir(documents).filePath(QStringLiteral("Vorlix Downloads")));
    if (!QDir().mkpath(folder.path())) {
        return false;
    }
    const QStringList sources = mp3Fixtures(10, 2);
    QList<DownloadedTrackInfo> entries;
    for (int index = 0; index < kTrackCount; ++index) {
        const QString name =
            QStringLiteral("ytdl_%1.mp3").arg(QString::number(index, 16).toUpper().rightJustified(8, u'0'));
        if (!QFile::copy(sources[index % sources.size()], folder.filePath(name))) {
            return false;
        }
        entries.append({uuidText(QUuid::createUuid()), QStringLiteral("Track %1 of the big set").arg(index),
                        name, QDateTime::currentDateTimeUtc()});
    }
    return saveDownloadsManifest(folder.filePath(QStringLiteral("downloads.json")), entries);
}

// The main thread's processor time between two turns of its event loop, at every turn: a
// timer due every millisecond fires at the first turn after each block of work.
class BlockWatch : public QObject {
  public:
    BlockWatch() {
        heartbeat_.setTimerType(Qt::PreciseTimer);
        connect(&heartbeat_, &QTimer::timeout, this, [this] { mark(); });
    }
    void start() {
        last_ = threadCpuSeconds();
        longest_ = 0.0;
        heartbeat_.start(1);
    }
    void stop() {
        mark();
        heartbeat_.stop();
    }
    double longestMilliseconds() const { return longest_ * 1e3; }

  private:
    void mark() {
        const double now = threadCpuSeconds();
        longest_ = std::max(longest_, now - last_);
        last_ = now;
    }
    QTimer heartbeat_;
    double last_ = 0.0;
    double longest_ = 0.0;
};

double wallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The longest the main thread is held at once: from its event loop's waking until the loop
// waits again, on the wall clock, so that a wait for the disk counts as the work it holds up,
// and the loop's own sleep (and how late a busy machine wakes it) does not.
class HoldWatch : public QObject {
  public:
    HoldWatch() {
        QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
        connect(dispatcher, &QAbstractEventDispatcher::awake, this, [this] {
            if (!awake_) {
                awake_ = true;
                since_ = wallSeconds();
            }
        });
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] { mark(); });
    }
    // Counts afresh from now on.
    void restart() {
        mark();
        awake_ = true;
        since_ = wallSeconds();
        longest_ = 0.0;
    }
    void mark() {
        if (std::exchange(awake_, false)) {
            longest_ = std::max(longest_, wallSeconds() - since_);
        }
    }
    double longestMilliseconds() const { return longest_ * 1e3; }

  private:
    bool awake_ = false;
    double since_ = 0.0;
    double longest_ = 0.0;
};

bool settled(const VorlixViewModel& model, const ImportPanel& panel) {
    if (model.importedTracks->size() != kTrackCount || panel.trackRows().size() != kTrackCount) {
        return false;
    }
    return std::all_of(model.importedTracks->cbegin(), model.importedTracks->cend(),
                       [](const VorlImportedTrack& track) { return track.waveformData.has_value(); });
}

// Turns the event loop until `condition` holds, or for at most `timeoutMs`, sleeping while no
// event comes (processEvents() with a time limit would spin and count as the main thread's work).
template <typename Condition> bool runUntil(Condition condition, int timeoutMs) {
    QElapsedTimer wall;
    wall.start();
    QTimer timeout;
    timeout.setSingleShot(true);
    timeout.start(timeoutMs);
    while (!condition()) {
        if (wall.elapsed() >= timeoutMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Lets the event loop run for `milliseconds` of wall time.
void runFor(int milliseconds) {
    QElapsedTimer wall;
    wall.start();
    runUntil([&] { return wall.elapsed() >= milliseconds; }, milliseconds);
}

void LibraryScale(benchmark::State& state) {
    std::vector<double> startBlocks;
    std::vector<double> removals;
    std::vector<double> removalHolds;
    std::vector<double> idleCosts;
    for (auto _ : state) {
        // On the disk, as the user's Documents are: a temporary folder may live in memory, where
        // writing a file for good waits for nothing.
        QTemporaryDir documents(fixtureDirectory() + QStringLiteral("/library-scale-XXXXXX"));
        if (!fillLibrary(documents.path())) {
            state.SkipWithError("the library's files could not be made");
            return;
        }
        BlockWatch blocks;
        blocks.start();
        VorlixDeckView deck(offlineDeskEnvironment(documents.path()));
        deck.resize(VorlixDeckView::minimumWidth, VorlixDeckView::minimumHeight);
        deck.show();
        auto* panel = static_cast<ImportPanel*>(deck.importSection()->content());
        if (!runUntil([&] { return settled(deck.model(), *panel); }, 180000)) {
            state.SkipWithError("the library never settled");
            return;
        }
        runFor(300);
        blocks.stop();
        startBlocks.push_back(blocks.longestMilliseconds());

        bench::PaintCounter paints;
        deck.installEventFilter(&paints);
        for (QWidget* child : deck.findChildren<QWidget*>()) {
            child->installEventFilter(&paints);
        }
        HoldWatch holds;
        for (int removal = 0; removal < kRemovals; ++removal) {
            TrackRowView* row = panel->trackRows().front();
            // The deck's own clocks (meters, transport) keep the main thread busy whatever
            // happens: what they cost while the deck stands idle, per second, is not the removal's.
            QElapsedTimer idleWall;
            idleWall.start();
            const double idleStart = threadCpuSeconds();
            runFor(250);
            const double idlePerSecond = (threadCpuSeconds() - idleStart) / (idleWall.nsecsElapsed() * 1e-9);
            paints.paints = 0;
            QElapsedTimer wall;
            wall.start();
            const double before = threadCpuSeconds();
            holds.restart();
            row->removeButton()->click();
            // Done when the row has left and the screen shows the rows closed up.
            runUntil([&] { return panel->leavingRowCount() == 0; }, 10000);
            const int paintsBefore = paints.paints;
            runUntil([&] { return paints.paints > paintsBefore; }, 100);
            holds.mark();
            const double spent = threadCpuSeconds() - before;
            removals.push_back(std::max(0.0, spent - idlePerSecond * wall.nsecsElapsed() * 1e-9) * 1e3);
            removalHolds.push_back(holds.longestMilliseconds());
            idleCosts.push_back(idlePerSecond * 1e3);
        }
    }
    state.counters["start_block_ms"] = percentile(startBlocks, 0.5);
    state.counters["remove_ms"] = percentile(removals, 0.5);
    state.counters["remove_max_ms"] = percentile(removalHolds, 1.0);
    state.counters["idle_ms_per_s"] = percentile(idleCosts, 0.5);
    state.counters["target_start_block_ms"] = 250.0;
    state.counters["target_remove_ms"] = 16.0;
    state.counters["target_remove_max_ms"] = 50.0;
}
BENCHMARK(LibraryScale)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
