#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace {

enum class FlashDisplay { offscreen, x11, x11Composited };

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

// Each sample is a fresh process (vorlix_first_flash): the desk comes up and goes idle,
// then its first flash is timed against a later one, from the call until every overlay
// window has painted. The flash is prepared while the desk is idle, so the first should
// cost about what any later one does. On the X displays of the test services, with and
// without a compositing manager, when they run (make bench starts them).
void FirstFlash(benchmark::State& state, FlashDisplay display) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (display == FlashDisplay::offscreen) {
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    } else {
        const QString name =
            qEnvironmentVariable(display == FlashDisplay::x11 ? "DISPLAY" : "VORLIX_COMPOSITED_DISPLAY");
        if (name.isEmpty()) {
            state.SkipWithError("no test display: run through make bench, which starts the test services");
            return;
        }
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("DISPLAY"), name);
    }
    std::vector<double> first;
    std::vector<double> later;
    for (auto _ : state) {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(VORLIX_FIRST_FLASH), {});
        if (!process.waitForFinished(60'000) || process.exitStatus() != QProcess::NormalExit ||
            process.exitCode() != 0) {
            state.SkipWithError("the first-flash program failed");
            return;
        }
        const QJsonObject times = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
        first.push_back(times.value(QStringLiteral("first_ms")).toDouble());
        later.push_back(times.value(QStringLiteral("later_ms")).toDouble());
        state.SetIterationTime(first.back() / 1e3);
    }
    state.counters["first_ms"] = median(first);
    state.counters["later_ms"] = median(later);
    state.counters["first_vs_later"] = median(first) / median(later);
    state.counters["target_first_vs_later"] = 2.0;
}
BENCHMARK_CAPTURE(FirstFlash, offscreen, FlashDisplay::offscreen)
    ->Iterations(7)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FirstFlash, x11, FlashDisplay::x11)
    ->Iterations(7)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FirstFlash, x11_composited, FlashDisplay::x11Composited)
    ->Iterations(7)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
