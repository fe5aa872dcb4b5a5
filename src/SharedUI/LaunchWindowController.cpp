/*
 * Builds the one main window on the first present() and shows it again afterwards, remembering its
 * place in QSettings. Moves and resizes seen by the event filter restart a single-shot timer, so a
 * burst of them ends in one saveGeometry() call. A hide, or the application's quit while a save is
 * pending, writes at once instead. The window is owned by window_ and stays alive with the
 * controller, so a closed window is only hidden and present() or bringToFront() shows it again.
 */
#include "SharedUI/LaunchWindowController.h"

#include "SharedCore/ConsoleLine.h"
#include "common/SettingsFile.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QThread>
#include <QVBoxLayout>

namespace SharedUI {

using vorlix::writeSettingsFile;

namespace {

// Checked only in builds where Q_ASSERT is active; other builds run on without the check.
void assertMainThread() {
    Q_ASSERT_X(QCoreApplication::instance() != nullptr &&
                   QThread::currentThread() == QCoreApplication::instance()->thread(),
               "SharedUI/AppLaunchContainer", "the launch window is driven from the main thread only");
}

} // namespace

const QString LaunchWindowController::autosaveSuffix = QStringLiteral(".mainWindow");

LaunchWindowController& LaunchWindowController::shared() {
    // Made once, safely under concurrent first use, and never released: the window lives
    // as long as the application.
    static LaunchWindowController* const controller = new LaunchWindowController;
    return *controller;
}

LaunchWindowController::LaunchWindowController() {
    // Each start() during a drag pushes the save back by saveDelayMs again, so only the last place
    // of a burst is written.
    saveTimer_.setSingleShot(true);
    saveTimer_.setInterval(saveDelayMs);
    connect(&saveTimer_, &QTimer::timeout, this, &LaunchWindowController::saveGeometry);
    if (QCoreApplication::instance() != nullptr) {
        // A timer cannot fire once the event loop has ended, so a save still waiting on it at quit
        // is written here instead of being lost.
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] {
            if (saveTimer_.isActive()) {
                saveTimer_.stop();
                saveGeometry();
            }
        });
    }
}

LaunchWindowController::~LaunchWindowController() = default;

QString LaunchWindowController::autosaveName(const QString& appName) {
    return appName + autosaveSuffix;
}

void LaunchWindowController::present(const QString& appName, QSize idealSize, const RootBuilder& root) {
    assertMainThread();
    // An existing window keeps its title, size and content: every argument, root included, is
    // ignored.
    if (window_) {
        showWindow();
        return;
    }
    auto window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    // An empty builder, or one that returns null, leaves an empty window; the content becomes a
    // child of the window through the layout.
    if (root) {
        if (std::unique_ptr<QWidget> content = root()) {
            layout->addWidget(content.release());
        }
    }
    window->setWindowTitle(appName);
    window->setMinimumSize(minimumSize);
    // expandedTo keeps a zero or negative ideal size from giving an empty window: QSize(0, 0)
    // becomes 1 × 1, and the minimum size then applies.
    window->resize(idealSize.expandedTo(QSize(1, 1)));
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect placed(QPoint(), window->size());
        placed.moveCenter(screen->availableGeometry().center());
        window->move(placed.topLeft());
    }
    autosaveName_ = autosaveName(appName);
    // Geometry remembered under the key overrides the centred placement; with nothing stored, the
    // centred one stands.
    const QByteArray remembered = QSettings().value(autosaveName_).toByteArray();
    if (!remembered.isEmpty()) {
        window->restoreGeometry(remembered);
    }
    window->installEventFilter(this);
    window_ = std::move(window);
    showWindow();
}

void LaunchWindowController::presentDeferred(const QString& appName, QSize idealSize, RootBuilder root) {
    assertMainThread();
    QMetaObject::invokeMethod(
        this,
        [controller = QPointer<LaunchWindowController>(this), appName, idealSize, root = std::move(root)] {
            if (controller) {
                controller->present(appName, idealSize, root);
            }
        },
        Qt::QueuedConnection);
}

void LaunchWindowController::bringToFront() {
    assertMainThread();
    if (window_) {
        showWindow();
    }
}

void LaunchWindowController::showWindow() {
    // Clearing only the minimised bit keeps other states such as maximised, and show() alone would
    // not undo the minimising. Every caller checks window_ first.
    if (window_->isMinimized()) {
        window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void LaunchWindowController::saveGeometry() {
    if (window_) {
        // A place that cannot be written is not remembered; the file keeps the last one.
        QString reason;
        // Written through writeSettingsFile to the file that a default QSettings uses, with the
        // key and geometry taken at this moment; on failure the reason is folded onto one line and
        // printed.
        if (!writeSettingsFile(
                QSettings().fileName(),
                [key = autosaveName_, geometry = window_->saveGeometry()](QSettings& settings) {
                    settings.setValue(key, geometry);
                },
                &reason)) {
            const QByteArray line = "❌ LaunchWindowController: The window's place could not be saved: " +
                                    reason.simplified().toUtf8();
            SharedCore::detail::printConsoleLine(line.constData());
        }
    }
}

bool LaunchWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_.get()) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
            // Moves and resizes of a hidden window start no save.
            if (window_->isVisible()) {
                saveTimer_.start();
            }
            break;
        case QEvent::Hide:
            // A close that goes through hides the window too: its place is saved once, here.
            saveTimer_.stop();
            saveGeometry();
            break;
        default:
            break;
        }
    }
    // Returning the base result lets every event reach the window as usual; the filter only
    // watches.
    return QObject::eventFilter(watched, event);
}

} // namespace SharedUI
