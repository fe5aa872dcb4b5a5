// Costs of the system-services library: fetching every object of a large model store.

#include "RunBenchmarks.h"
#include "SharedCore/Storage.h"

#include <QCoreApplication>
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

} // namespace

int main(int argc, char** argv) {
    // The store's SQL driver is a plugin, found through the application.
    QCoreApplication app(argc, argv);
    return vorlix::bench::runBenchmarks(argc, argv);
}
