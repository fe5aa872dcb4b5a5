#include "BenchSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace {

// The main thread's share of one core while pad keys arrive at 10 a second for 10 s: each
// sample is a fresh desk (vorlix_key_burst) with its flashes, key bubbles and light bar on
// the test services' display with a compositing manager, where the flash dims whole displays
// (make bench starts it).
void KeyBurstCpu(benchmark::State& state) {
    const QString display = qEnvironmentVariable("VORLIX_COMPOSITED_DISPLAY");
    if (display.isEmpty()) {
        state.SkipWithError(
            "no composited test display: run through make bench, which starts the test services");
        return;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("DISPLAY"), display);
    std::vector<double> shares;
    for (auto _ : state) {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(VORLIX_KEY_BURST), {QStringLiteral("10"), QStringLiteral("10")});
        if (!process.waitForFinished(120'000) || process.exitStatus() != QProcess::NormalExit ||
            process.exitCode() != 0) {
            state.SkipWithError("the key-burst program failed");
            return;
        }
        const QJsonObject report = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
        shares.push_back(report.value(QStringLiteral("main_thread_cpu")).toDouble());
        state.SetIterationTime(10.0);
    }
    state.counters["main_thread_cpu"] = vorlix::bench::percentile(shares, 0.5);
    state.counters["max_main_thread_cpu"] = *std::max_element(shares.begin(), shares.end());
    state.counters["target_main_thread_cpu"] = 0.25;
}
BENCHMARK(KeyBurstCpu)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
