// A fresh process of the desk as far as flashes go, for the first-flash benchmark: the deck
// screen with the app's flash presenter, on the offline device, the event loop left to go
// idle, then two flashes. Prints how long each held the main thread, from the
// call until every overlay window had painted once, as one line of JSON:
// {"first_ms": ..., "later_ms": ...}. The platform comes from QT_QPA_PLATFORM.
#include "Vorlix/deck/VorlixDeckView.h"
#include "Vorlix/overlays/VorlixOverlayPresenter.h"
#include "Vorlix/overlays/VorlixPerformModeOverlayView.h"

#include "audio/devices/OfflineDevice.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

using namespace vorlix;

namespace {

// Notes which overlay windows have painted, whenever they were made.
class PaintWatch final : public QObject {
  public:
    QSet<QObject*> painted;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint &&
            qobject_cast<VorlixPerformModeOverlayView*>(watched) != nullptr) {
            painted.insert(watched);
        }
        return false;
    }
};

// An event loop that waits when it has nothing to do, as the app's does.
void runEventLoop(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

double timeFlash(PaintWatch& watch, const QString& title, const QString& keyCaption) {
    VorlixOverlayPresenter& presenter = VorlixOverlayPresenter::shared();
    watch.painted.clear();
    QElapsedTimer timer;
    timer.start();
    presenter.flash(title, QStringLiteral("KIT 1"), 0.7, keyCaption);
    const auto allPainted = [&] {
        const auto windows = presenter.windows();
        return !windows.isEmpty() && std::all_of(windows.begin(), windows.end(), [&](QObject* window) {
            return watch.painted.contains(window);
        });
    };
    while (!allPainted() && timer.elapsed() < 10'000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    PaintWatch watch;
    application.installEventFilter(&watch);

    QTemporaryDir documents;
    VorlixViewModel::Environment environment;
    environment.makeOutputDevice = [] { return std::make_unique<audio::OfflineDevice>(256); };
    environment.makeCaptureDevice = [] { return std::unique_ptr<audio::CaptureDevice>(); };
    environment.documentsFolder = documents.path();
    environment.pickAudioFiles = [](QObject*, std::function<void(QStringList)>) {};
    environment.flashPresenter = &VorlixOverlayPresenter::shared();
    VorlixDeckView deck(environment);
    deck.setWindowTitle(QStringLiteral("Vorlix"));
    deck.resize(1100, 860);
    deck.show();
    // The desk comes up and the event loop goes idle, as before the performer's first key.
    runEventLoop(1000);

    // Texts other than any made ready ahead, so both flashes lay out and draw new ones.
    const double first = timeFlash(watch, QStringLiteral("PAD · SNARE"), QStringLiteral("2"));
    VorlixOverlayPresenter::shared().dismissAll();
    QElapsedTimer hiding;
    hiding.start();
    while (VorlixOverlayPresenter::shared().isShowing() && hiding.elapsed() < 5000) {
        runEventLoop(20);
    }
    runEventLoop(200);
    const double later = timeFlash(watch, QStringLiteral("PAD · CLAP"), QStringLiteral("3"));
    std::printf("{\"first_ms\": %.3f, \"later_ms\": %.3f}\n", first, later);
    return 0;
}
