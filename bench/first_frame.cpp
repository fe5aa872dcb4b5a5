// A fresh process for the start-up benchmark: started as the desk starts (its style and
// palette, the root view over the app's environment with setup done) when given "deck",
// or as a bare QWidget window started the same way when given "bare". Prints the
// monotonic time in nanoseconds once the window's first frame has been painted, then
// quits. The platform comes from QT_QPA_PLATFORM.
#include "Vorlix/deck/RootView.h"
#include "Vorlix/deck/VorlixApp.h"
#include "Vorlix/deck/VorlixDeckView.h"

#include <QApplication>
#include <QTimer>

#include <chrono>
#include <cstdio>

using namespace vorlix;

namespace {

// Prints the time once `watched` has painted, then quits.
class FirstFrameWatch final : public QObject {
  public:
    explicit FirstFrameWatch(QWidget* watched) { watched->installEventFilter(this); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            // Once this paint is done.
            QTimer::singleShot(0, [] {
                const auto now = std::chrono::steady_clock::now().time_since_epoch();
                std::printf("%lld\n", static_cast<long long>(
                                          std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    bool seen_ = false;
};

} // namespace

int main(int argc, char** argv) {
    const bool bare = argc > 1 && qstrcmp(argv[1], "bare") == 0;
    QApplication application(argc, argv);
    AppDelegate delegate;
    delegate.applicationWillFinishLaunching(application);
    if (bare) {
        QWidget window;
        window.resize(RootView::defaultWidth, RootView::defaultHeight);
        FirstFrameWatch watch(&window);
        window.show();
        return application.exec();
    }
    RootView::Environment environment = RootView::Environment::system();
    environment.readSetupSeen = [] { return true; };
    RootView window(environment);
    FirstFrameWatch watch(window.deckView());
    window.resize(window.initialWindowSize(QSize(1920, 1040)));
    window.show();
    return application.exec();
}
