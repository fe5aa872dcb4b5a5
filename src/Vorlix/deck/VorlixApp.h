#pragma once

#include <QByteArray>

class QApplication;
class QWidget;

namespace vorlix {

// Answers the three questions the application's life asks of it: the kind of
// application to be (an ordinary windowed one), what to do once launched (bring the
// window to the front) and whether closing the last window quits (yes).
class AppDelegate {
  public:
    void applicationWillFinishLaunching(QApplication& application);
    void applicationDidFinishLaunching(QWidget& window);
    bool applicationShouldTerminateAfterLastWindowClosed() const { return true; }
};

// The application: one window titled "Vorlix" whose content is the root view, 1100 × 860
// by default (taller when the display allows, so the deck's full height shows).
class VorlixApp {
  public:
    // Runs the application until its window closes; returns its exit status.
    static int main(int argc, char** argv);

    // The window system to ask Qt for when the user has not chosen: X11 first (overlay
    // windows must be placed and stacked on every display), Wayland when only it runs,
    // and otherwise Qt's own choice (an empty answer).
    static QByteArray preferredPlatform(const QByteArray& chosen, const QByteArray& x11Display,
                                        const QByteArray& waylandDisplay);
};

} // namespace vorlix
