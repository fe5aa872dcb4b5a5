// Shows one flash on the X display named by DISPLAY, over a window of one colour that
// fills each of its screens, and grabs every screen while the flash is held and again once
// it has gone (held-<n>.png and after-<n>.png in the output folder, n counting the screens
// in Qt's order). Prints what it showed on each screen as one line of JSON. The overlay
// screen test runs it on a display with and one without a compositing manager, and on a
// display of two X screens with a compositor on one. A third argument makes the flash
// ready first, as the app does while idle: "prepared" waits until the preparation is over
// and grabs the first screen while it had a window mapped (prepared.png), "preparing"
// flashes at once after it.
#include "Vorlix/overlays/OverlayCompositing.h"
#include "Vorlix/overlays/VorlixOverlayPresenter.h"
#include "Vorlix/support/ManualClock.h"

#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPalette>
#include <QScreen>
#include <QTest>
#include <QThread>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace {

QJsonArray rectangle(const QRect& rect) {
    return QJsonArray{rect.x(), rect.y(), rect.width(), rect.height()};
}

QList<vorlix::VorlixPerformModeOverlayView*> overlayWindows() {
    QList<vorlix::VorlixPerformModeOverlayView*> found;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* overlay = qobject_cast<vorlix::VorlixPerformModeOverlayView*>(widget)) {
            found.push_back(overlay);
        }
    }
    return found;
}

// Counts the overlay windows shown before the flash and grabs the screen once while one
// is mapped, after the compositor has had time to draw it.
class PreparationWatch final : public QObject {
  public:
    PreparationWatch(QScreen* screen, QString grabPath) : screen_(screen), grabPath_(std::move(grabPath)) {}

    int shown = 0;
    bool grabbed = false;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (qobject_cast<vorlix::VorlixPerformModeOverlayView*>(watched) == nullptr) {
            return false;
        }
        if (event->type() == QEvent::Show) {
            ++shown;
        } else if (event->type() == QEvent::Paint && !grabbed) {
            grabbed = true;
            // Queued ahead of anything the paint itself queues, so the window is still mapped;
            // the main thread is held so that nothing here takes it down meanwhile.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    QThread::msleep(500);
                    screen_->grabWindow(0).save(grabPath_);
                },
                Qt::QueuedConnection);
        }
        return false;
    }

  private:
    QScreen* screen_;
    QString grabPath_;
};

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication application(argc, argv);
    const bool preparing = argc == 4 && std::strcmp(argv[3], "preparing") == 0;
    const bool prepared = argc == 4 && std::strcmp(argv[3], "prepared") == 0;
    if (argc != 3 && !preparing && !prepared) {
        std::fprintf(stderr, "usage: %s <output folder> <backdrop colour #rrggbb> [prepared|preparing]\n",
                     argv[0]);
        return 2;
    }
    const QDir output(QString::fromLocal8Bit(argv[1]));
    const QList<QScreen*> screens = QGuiApplication::screens();
    QScreen* screen = QGuiApplication::primaryScreen();

    // What the performer has on screen: one colour from edge to edge, on every screen.
    std::vector<std::unique_ptr<QWidget>> backdrops;
    for (QScreen* each : screens) {
        auto backdrop = std::make_unique<QWidget>();
        backdrop->setWindowFlags(Qt::FramelessWindowHint);
        QPalette palette = backdrop->palette();
        palette.setColor(QPalette::Window, QColor::fromString(QString::fromLatin1(argv[2])));
        backdrop->setPalette(palette);
        backdrop->setAutoFillBackground(true);
        backdrop->setScreen(each);
        backdrop->setGeometry(each->geometry());
        backdrop->show();
        if (!QTest::qWaitForWindowExposed(backdrop.get())) {
            std::fprintf(stderr, "a backdrop window was never shown\n");
            return 1;
        }
        backdrops.push_back(std::move(backdrop));
    }
    QTest::qWait(300);

    vorlix::VorlixOverlayPresenter& presenter = vorlix::VorlixOverlayPresenter::shared();
    PreparationWatch preparation(screen, output.filePath(QStringLiteral("prepared.png")));
    if (prepared || preparing) {
        application.installEventFilter(&preparation);
        presenter.prepare();
    }
    if (prepared) {
        const auto anyShown = [] {
            const auto windows = overlayWindows();
            return std::any_of(windows.begin(), windows.end(),
                               [](QWidget* window) { return window->isVisible(); });
        };
        if (!QTest::qWaitFor([&] { return !anyShown(); }, 20000)) {
            std::fprintf(stderr, "the prepared windows never went\n");
            return 1;
        }
        QTest::qWait(300);
        if (!preparation.grabbed) {
            screen->grabWindow(0).save(output.filePath(QStringLiteral("prepared.png")));
        }
    }
    application.removeEventFilter(&preparation);
    // The hold ends when the probe has grabbed the screens, however long a busy machine
    // takes to draw them.
    const auto holdClock = std::make_shared<vorlix::test::ManualClock>();
    presenter.setClock(holdClock);
    presenter.flash(QStringLiteral("PAD · KICK"), QStringLiteral("KIT 1"), 0.7, QStringLiteral("1"));
    // Past the fade-in, with time for a compositor to draw.
    const auto fadedIn = [&] {
        const auto windows = presenter.windows();
        return std::all_of(windows.begin(), windows.end(),
                           [](const QWidget* window) { return window->windowOpacity() == 1.0; });
    };
    if (!QTest::qWaitFor(fadedIn, 20000)) {
        std::fprintf(stderr, "the flash never faded in\n");
        return 1;
    }
    QTest::qWait(300);
    QJsonArray shown;
    for (qsizetype index = 0; index < screens.size(); ++index) {
        QScreen* each = screens[index];
        QJsonArray windows;
        for (const QWidget* window : presenter.windows()) {
            if (window->screen() == each) {
                windows.append(rectangle(window->geometry()));
            }
        }
        shown.append(QJsonObject{{QStringLiteral("compositing"), vorlix::OverlayCompositing::isActive(each)},
                                 {QStringLiteral("screen"), rectangle(each->geometry())},
                                 {QStringLiteral("windows"), windows}});
    }
    const bool held = presenter.isShowing() && !presenter.isFadingOut();
    for (qsizetype index = 0; index < screens.size(); ++index) {
        screens[index]->grabWindow(0).save(output.filePath(QStringLiteral("held-%1.png").arg(index)));
    }

    holdClock->advance(1.18);
    if (!QTest::qWaitFor([&] { return !presenter.isShowing(); }, 20000)) {
        std::fprintf(stderr, "the flash never went\n");
        return 1;
    }
    QTest::qWait(300);
    for (qsizetype index = 0; index < screens.size(); ++index) {
        screens[index]->grabWindow(0).save(output.filePath(QStringLiteral("after-%1.png").arg(index)));
    }

    const QJsonObject report{{QStringLiteral("shownBeforeFlash"), preparation.shown},
                             {QStringLiteral("held"), held},
                             {QStringLiteral("screens"), shown}};
    std::printf("%s\n", QJsonDocument(report).toJson(QJsonDocument::Compact).constData());
    return 0;
}
