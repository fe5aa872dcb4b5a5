/*
 * Times a pad key's trip from a press posted to the deck window until any flash overlay window
 * gets a paint event, over 300 iterations. A view model is built on an offline output device and
 * the shared presenter, keyboard host and disco lights, and a focused plain widget receives the
 * keys. Each iteration times only the press; the release and the audio render run with timing
 * paused. It reports median, 95th percentile and maximum against a 16 ms median target.
 */
#include "BenchSupport.h"
#include "PaintCounter.h"

#include "Vorlix/keyboard/ApplicationKeyboardHost.h"
#include "Vorlix/keyboard/KeyboardVisualizerManager.h"
#include "Vorlix/model/VorlixViewModel.h"
#include "Vorlix/overlays/DiscoWindowManager.h"
#include "Vorlix/overlays/VorlixOverlayPresenter.h"
#include "Vorlix/overlays/VorlixPerformModeOverlayView.h"

#include "audio/devices/OfflineDevice.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QWidget>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

using namespace vorlix;
using bench::percentile;

namespace {

// From a pad key posted to the application to the flash shown and painted once: the key
// monitors, the visualizer's bubble, the dispatch, the pad's sound scheduled on the
// offline device and the flash window repainted with the new title.
void KeyToFlash(benchmark::State& state) {
    QTemporaryDir documents;
    audio::OfflineDevice* device = nullptr;
    VorlixViewModel::Environment environment;
    // The factory keeps a raw pointer to the device it hands to the model, so the loop can render
    // it later; `device` stays null until the model calls this.
    environment.makeOutputDevice = [&device] {
        auto offline = std::make_unique<audio::OfflineDevice>(256);
        device = offline.get();
        return offline;
    };
    environment.clock = std::make_shared<SystemDeskClock>();
    environment.documentsFolder = documents.path();
    environment.flashPresenter = &VorlixOverlayPresenter::shared();
    environment.keyboardHost = &ApplicationKeyboardHost::shared();
    environment.discoLights = &DiscoWindowManager::shared();
    VorlixViewModel model(environment);
    model.prepareAudioEngineIfNeeded();
    model.installKeyboardMonitorIfNeeded();
    KeyboardVisualizerManager::shared().startMonitoring();

    QWidget deck;
    deck.resize(1100, 860);
    // The widget is focused and shown, and events are processed once, so the posted key events
    // reach a window that is already active when timing starts.
    deck.setFocusPolicy(Qt::StrongFocus);
    deck.show();
    deck.activateWindow();
    deck.setFocus();
    QCoreApplication::processEvents();

    bench::PaintCounter watch;
    std::vector<double> milliseconds;
    int pad = 0;
    for (auto _ : state) {
        state.PauseTiming();
        watch.paints = 0;
        // Overlay windows from earlier flashes are filtered again before each press, and the paint
        // count is reset outside the timing.
        for (VorlixPerformModeOverlayView* window : VorlixOverlayPresenter::shared().windows()) {
            window->removeEventFilter(&watch);
            window->installEventFilter(&watch);
        }
        // Pads cycle in order: pad 0 sends Key_1 with text "1", and after padCount presses the
        // index wraps back to 0.
        const auto key = static_cast<Qt::Key>(Qt::Key_1 + pad);
        const QString text = QString::number(pad + 1);
        pad = (pad + 1) % VorlixViewModel::padCount;
        state.ResumeTiming();

        QElapsedTimer timer;
        timer.start();
        QCoreApplication::postEvent(deck.windowHandle(),
                                    new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, text));
        // The first flash makes its windows; the watch joins them as soon as they exist.
        while (watch.paints == 0) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            for (VorlixPerformModeOverlayView* window : VorlixOverlayPresenter::shared().windows()) {
                window->removeEventFilter(&watch);
                window->installEventFilter(&watch);
            }
        }
        // Manual time is set in seconds: 2,500,000 ns gives 2.5 ms here and 0.0025 s for
        // SetIterationTime.
        const double elapsed = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        state.SetIterationTime(elapsed / 1e3);
        milliseconds.push_back(elapsed);

        // The release is posted and handled with timing paused, so each timed press starts with no
        // key held.
        state.PauseTiming();
        QCoreApplication::postEvent(deck.windowHandle(),
                                    new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, text));
        QCoreApplication::processEvents();
        // Let the sound's queue drain, as between real key presses.
        device->render(4410);
        state.ResumeTiming();
    }
    state.counters["median_ms"] = percentile(milliseconds, 0.5);
    state.counters["p95_ms"] = percentile(milliseconds, 0.95);
    state.counters["max_ms"] = *std::max_element(milliseconds.begin(), milliseconds.end());
    state.counters["target_median_ms"] = 16.0;

    // Monitoring is stopped and the overlays dismissed because the shared instances outlive this
    // function and the model.
    KeyboardVisualizerManager::shared().stopMonitoring();
    model.removeKeyboardMonitor();
    VorlixOverlayPresenter::shared().dismissAll();
}
BENCHMARK(KeyToFlash)->Iterations(300)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
