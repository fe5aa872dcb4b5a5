#include "Vorlix/deck/VorlixApp.h"

#include "Vorlix/deck/RootView.h"
#include "Vorlix/kit/Color.h"
#include "Vorlix/library/LibraryLogging.h"
#include "Vorlix/library/YtDlpInstaller.h"

#include "common/FileReplacement.h"

#include <QApplication>
#include <QCloseEvent>
#include <QScreen>
#include <QStyleFactory>

namespace vorlix {

namespace {

// The desk ends with its window. Qt alone may not: a flash card or the disco window can still
// show over a display when the window is closed.
class QuitWithWindow : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close) {
            QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                                      Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void AppDelegate::applicationWillFinishLaunching(QApplication& application) {
    application.setQuitOnLastWindowClosed(applicationShouldTerminateAfterLastWindowClosed());
    application.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    application.setPalette(Color::deskPalette());
}

void AppDelegate::applicationDidFinishLaunching(QWidget& window) {
    window.raise();
    window.activateWindow();
}

QByteArray VorlixApp::preferredPlatform(const QByteArray& chosen, const QByteArray& x11Display,
                                        const QByteArray& waylandDisplay) {
    if (!chosen.isEmpty()) {
        return chosen;
    }
    if (!x11Display.isEmpty()) {
        return waylandDisplay.isEmpty() ? QByteArrayLiteral("xcb") : QByteArrayLiteral("xcb;wayland");
    }
    return {};
}

int VorlixApp::main(int argc, char** argv) {
    // On a full disk or past a file-size limit, a write fails and is reported; the desk lives on.
    catchFileSizeLimitSignal();
    const QByteArray platform =
        preferredPlatform(qgetenv("QT_QPA_PLATFORM"), qgetenv("DISPLAY"), qgetenv("WAYLAND_DISPLAY"));
    if (!platform.isEmpty()) {
        qputenv("QT_QPA_PLATFORM", platform);
    }
    QApplication::setOrganizationName(QStringLiteral("Vorlix"));
    QApplication::setApplicationName(QStringLiteral("Vorlix"));
    QApplication application(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Vorlix"));
    // An installation killed while it downloaded left its partial executable beside the tool.
    for (const QString& leftover : FileReplacement::removeLeftovers(YtDlpInstaller::defaultTargetPath())) {
        qCInfo(vorlixLibrary).noquote()
            << QStringLiteral("Removed the leftover of an interrupted installation: ") + leftover;
    }
    AppDelegate delegate;
    delegate.applicationWillFinishLaunching(application);

    RootView window;
    const QScreen* screen = QGuiApplication::primaryScreen();
    // The window manager's frame is not known before the window shows: a title bar's worth.
    const QSize frame(0, 40);
    window.resize(window.initialWindowSize(screen != nullptr ? RootView::roomOn(*screen, frame)
                                                             : QSize(1920, 1080) - frame));
    QuitWithWindow quitWithWindow;
    window.installEventFilter(&quitWithWindow);
    window.show();
    delegate.applicationDidFinishLaunching(window);
    return application.exec();
}

} // namespace vorlix
