// Shows one flash on the X display named by DISPLAY, over a window of one colour that
// fills the screen, and grabs the whole screen while the flash is held and again once it
// has gone (held.png and after.png in the folder given as the only argument). Prints what
// it showed as one line of JSON. The overlay screen test runs it on a display with and
// one without a compositing manager.
#include "Vorlix/overlays/OverlayCompositing.h"
#include "Vorlix/overlays/VorlixOverlayPresenter.h"

#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPalette>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <cstdio>

namespace {

QJsonArray rectangle(const QRect& rect) {
    return QJsonArray{rect.x(), rect.y(), rect.width(), rect.height()};
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication application(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <output folder> <backdrop colour #rrggbb>\n", argv[0]);
        return 2;
    }
    const QDir output(QString::fromLocal8Bit(argv[1]));
    QScreen* screen = QGuiApplication::primaryScreen();

    // What the performer has on screen: one colour from edge to edge.
    QWidget backdrop;
    backdrop.setWindowFlags(Qt::FramelessWindowHint);
    QPalette palette = backdrop.palette();
    palette.setColor(QPalette::Window, QColor::fromString(QString::fromLatin1(argv[2])));
    backdrop.setPalette(palette);
    backdrop.setAutoFillBackground(true);
    backdrop.setGeometry(screen->geometry());
    backdrop.show();
    if (!QTest::qWaitForWindowExposed(&backdrop)) {
        std::fprintf(stderr, "the backdrop window was never shown\n");
        return 1;
    }
    QTest::qWait(300);

    vorlix::VorlixOverlayPresenter& presenter = vorlix::VorlixOverlayPresenter::shared();
    presenter.flash(QStringLiteral("PAD · KICK"), QStringLiteral("KIT 1"), 0.7, QStringLiteral("1"));
    // Past the fade-in, with time for a compositor to draw.
    QTest::qWait(600);
    QJsonArray windows;
    for (const QWidget* window : presenter.windows()) {
        windows.append(rectangle(window->geometry()));
    }
    const bool held = presenter.isShowing() && !presenter.isFadingOut();
    screen->grabWindow(0).save(output.filePath(QStringLiteral("held.png")));

    if (!QTest::qWaitFor([&] { return !presenter.isShowing(); }, 5000)) {
        std::fprintf(stderr, "the flash never went\n");
        return 1;
    }
    QTest::qWait(300);
    screen->grabWindow(0).save(output.filePath(QStringLiteral("after.png")));

    const QJsonObject report{{QStringLiteral("compositing"), vorlix::OverlayCompositing::isActive()},
                             {QStringLiteral("held"), held},
                             {QStringLiteral("screen"), rectangle(screen->geometry())},
                             {QStringLiteral("windows"), windows}};
    std::printf("%s\n", QJsonDocument(report).toJson(QJsonDocument::Compact).constData());
    return 0;
}
