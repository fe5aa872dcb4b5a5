// A fresh process for the start-up benchmark: started as the desk starts (its style and
// palette, the root view over the app's environment with setup done) when given "deck",
// or as a bare QWidget window started the same way when given "bare". Prints the
// monotonic time in nanoseconds once the window's first frame has been painted, then
// quits. The platform comes from QT_QPA_PLATFORM.
#include "FirstFrameWatch.h"

#include "Vorlix/deck/RootView.h"
#include "Vorlix/deck/VorlixApp.h"
#include "Vorlix/deck/VorlixDeckView.h"

#include <QApplication>

using namespace vorlix;
using vorlix::bench::FirstFrameWatch;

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
