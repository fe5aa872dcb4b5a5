// Costs of the system-services library: fetching every object of a large model store, and
// saving one row into a store that knows many.

#include "RunBenchmarks.h"
#include "SharedCore/Storage.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <vector>

namespace {

using SharedCore::ClipboardItem;
using SharedCore::ModelStore;

QList<ModelStore::Entity> entities() {
    return {ModelStore::clipboardItemEntity(), ModelStore::dailyActivityEntity()};
}

// A store file of `rows` clipboard items, made once per size for the whole run.
QString storeOfRows(int rows) {
    static QTemporaryDir folder;
    static std::map<int, QString> made;
    if (const auto found = made.find(rows); found != made.end()) {
        return found->second;
    }
    const QString path = folder.filePath(QStringLiteral("clipboard-%1.sqlite").arg(rows));
    auto store = ModelStore::open(path, entities());
    std::vector<std::unique_ptr<ClipboardItem>> items;
    items.reserve(std::size_t(rows));
    for (int index = 0; index < rows; ++index) {
        items.push_back(std::make_unique<ClipboardItem>(
            QStringLiteral("Copied line %1 of a long afternoon's work").arg(index),
            index % 3 == 0 ? std::nullopt : std::optional<QString>(QStringLiteral("Editor"))));
        store->insert(*items.back());
    }
    if (!store->save()) {
        return {};
    }
    return made.emplace(rows, path).first->second;
}

// One fetchAll of every item from a freshly opened store (the open and its file check are
// not timed); counter per_row_us, the median time per row.
void StoreFetchAll(benchmark::State& state) {
    const int rows = int(state.range(0));
    const QString path = storeOfRows(rows);
    if (path.isEmpty()) {
        state.SkipWithError("the store could not be made");
        return;
    }
    std::vector<double> perRowMicroseconds;
    for (auto _ : state) {
        state.PauseTiming();
        auto store = ModelStore::open(path, entities());
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        auto items = store->fetchAll<ClipboardItem>();
        const auto elapsed = std::chrono::steady_clock::now() - start;
        state.PauseTiming();
        if (items.size() != std::size_t(rows)) {
            state.SkipWithError("fetched the wrong number of items");
            return;
        }
        perRowMicroseconds.push_back(std::chrono::duration<double, std::micro>(elapsed).count() / rows);
        items.clear();
        store.reset();
        state.ResumeTiming();
    }
    std::sort(perRowMicroseconds.begin(), perRowMicroseconds.end());
    if (!perRowMicroseconds.empty()) {
        state.counters["per_row_us"] = perRowMicroseconds[perRowMicroseconds.size() / 2];
    }
}
BENCHMARK(StoreFetchAll)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(7);

// A working copy of the store of `rows` items with every item fetched, so that the store knows
// them all, and new items it saved since.
struct SavingStore {
    std::unique_ptr<ModelStore> store;
    std::vector<std::unique_ptr<ClipboardItem>> items;
    std::vector<std::unique_ptr<ClipboardItem>> added;
    std::vector<double> microseconds;

    bool open(int rows) {
        static QTemporaryDir folder;
        const QString original = storeOfRows(rows);
        const QString path = folder.filePath(QStringLiteral("working-%1.sqlite").arg(rows));
        for (const QString& file : {path, path + "-wal", path + "-shm"}) {
            QFile::remove(file);
        }
        if (original.isEmpty() || !QFile::copy(original, path)) {
            return false;
        }
        store = ModelStore::open(path, entities());
        if (store) {
            items = store->fetchAll<ClipboardItem>();
        }
        return store && items.size() == std::size_t(rows);
    }
    // One save that writes a single row: a fetched item changed, or a new one inserted, in turn.
    bool saveOneRow() {
        const auto start = std::chrono::steady_clock::now();
        if (microseconds.size() % 2 == 0) {
            ClipboardItem& item = *items[(microseconds.size() * 7919) % items.size()];
            item.setIsPinned(!item.isPinned());
        } else {
            added.push_back(std::make_unique<ClipboardItem>(QStringLiteral("Copied just now"), std::nullopt));
            store->insert(*added.back());
        }
        if (!store->save()) {
            return false;
        }
        microseconds.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        return true;
    }
    double medianMicroseconds() {
        std::sort(microseconds.begin(), microseconds.end());
        return microseconds[microseconds.size() / 2];
    }
};

// A save costs what it writes: one row saved into a store that knows 20,000 rows against one
// that knows 1,000, the two saving in turn so that the disk treats both alike (counters
// per_save_us_1k and per_save_us_20k, medians, and their ratio, target <= 1.5).
void StoreSave(benchmark::State& state) {
    constexpr int saves = 300;
    std::vector<double> small;
    std::vector<double> large;
    for (auto _ : state) {
        state.PauseTiming();
        SavingStore atSmall;
        SavingStore atLarge;
        if (!atSmall.open(1'000) || !atLarge.open(20'000)) {
            state.SkipWithError("the store could not be made");
            return;
        }
        state.ResumeTiming();
        for (int save = 0; save < saves; ++save) {
            if (!atSmall.saveOneRow() || !atLarge.saveOneRow()) {
                state.SkipWithError("a save failed");
                return;
            }
        }
        small.push_back(atSmall.medianMicroseconds());
        large.push_back(atLarge.medianMicroseconds());
    }
    std::sort(small.begin(), small.end());
    std::sort(large.begin(), large.end());
    if (!small.empty()) {
        const double perSaveSmall = small[small.size() / 2];
        const double perSaveLarge = large[large.size() / 2];
        state.counters["per_save_us_1k"] = perSaveSmall;
        state.counters["per_save_us_20k"] = perSaveLarge;
        state.counters["ratio"] = perSaveLarge / perSaveSmall;
    }
}
BENCHMARK(StoreSave)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    // The store's SQL driver is a plugin, found through the application.
    QCoreApplication app(argc, argv);
    return vorlix::bench::runBenchmarks(argc, argv);
}
