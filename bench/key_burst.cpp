// A fresh process of the desk as a performer drums on it, for the key-burst benchmark: the
// app's window (root view, deck, light bar and key bubbles over it) with the app's flash
// presenter, key monitors and disco lights, its sound on a device paced like a sound card.
// Once the desk has come up and gone idle, pad keys 1 to 8 arrive in turn, `rate` a second
// for `seconds` (10 and 10 unless given); prints the main thread's processor time over that
// span as a share of one core, as one line of JSON: {"main_thread_cpu": ..., "keys": ...}.
// The platform comes from QT_QPA_PLATFORM.
#include "BenchSupport.h"

#include "Vorlix/deck/RootView.h"
#include "Vorlix/deck/VorlixApp.h"
#include "Vorlix/deck/VorlixAppEnvironment.h"
#include "Vorlix/deck/VorlixDeckView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdio>

using namespace vorlix;

namespace {

// An event loop that waits when it has nothing to do, as the app's does.
void runEventLoop(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const double rate = argc > 1 ? std::max(0.1, QByteArray(argv[1]).toDouble()) : 10.0;
    const double seconds = argc > 2 ? std::max(0.1, QByteArray(argv[2]).toDouble()) : 10.0;
    AppDelegate delegate;
    delegate.applicationWillFinishLaunching(application);

    QTemporaryDir documents;
    RootView::Environment environment = RootView::Environment::system();
    environment.readSetupSeen = [] { return true; };
    environment.deckEnvironment = [&documents] {
        VorlixViewModel::Environment desk = appEnvironment();
        const VorlixViewModel::Environment offline = bench::offlineDeskEnvironment(
            documents.path(), [] { return std::make_unique<bench::PacedDevice>(256); });
        desk.makeOutputDevice = offline.makeOutputDevice;
        desk.makeCaptureDevice = offline.makeCaptureDevice;
        desk.documentsFolder = offline.documentsFolder;
        desk.pickAudioFiles = offline.pickAudioFiles;
        return desk;
    };
    RootView window(environment);
    window.resize(window.initialWindowSize(QSize(1920, 1040)));
    window.show();
    delegate.applicationDidFinishLaunching(window);
    // Up, the engine running, the flash made ready and the desk idle, as before a set.
    QElapsedTimer waited;
    waited.start();
    while (window.deckView() != nullptr && !window.deckView()->didClearStartupTextFocus() &&
           waited.elapsed() < 10'000) {
        runEventLoop(50);
    }
    runEventLoop(1500);

    int pressed = 0;
    const int keys = static_cast<int>(rate * seconds);
    QTimer drummer;
    drummer.setTimerType(Qt::PreciseTimer);
    drummer.setInterval(static_cast<int>(1000.0 / rate));
    QObject::connect(&drummer, &QTimer::timeout, [&] {
        const auto key = static_cast<Qt::Key>(Qt::Key_1 + pressed % 8);
        const QString text = QString::number(pressed % 8 + 1);
        QCoreApplication::postEvent(window.windowHandle(),
                                    new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, text));
        QCoreApplication::postEvent(window.windowHandle(),
                                    new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, text));
        if (++pressed == keys) {
            drummer.stop();
        }
    });
    QElapsedTimer wall;
    wall.start();
    const double cpuStart = bench::threadCpuSeconds();
    drummer.start();
    runEventLoop(static_cast<int>(seconds * 1000.0));
    const double share =
        (bench::threadCpuSeconds() - cpuStart) / (static_cast<double>(wall.nsecsElapsed()) * 1e-9);
    std::printf("{\"main_thread_cpu\": %.4f, \"keys\": %d}\n", share, pressed);
    return 0;
}
