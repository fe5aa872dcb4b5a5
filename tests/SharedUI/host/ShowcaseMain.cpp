// A host application of the interface components: opens the showcase in the launch window
// and answers on standard input, one command a line: "geometry" prints the window's place
// and size ("geometry X Y WIDTH HEIGHT"), "quit" quits. It prints "presented" once the
// window is on the display.

#include "SharedUI/AppLaunchContainer.h"

#include "SharedUI/support/Showcase.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>
#include <QWindow>

#include <unistd.h>

namespace {

void say(const QString& line) {
    QTextStream out(stdout);
    out << line << Qt::endl;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("VorlixTests"));
    QCoreApplication::setApplicationName(QStringLiteral("SharedUIShowcase"));

    QCommandLineParser parser;
    parser.addOption({QStringLiteral("launch-name"), QStringLiteral("The window's title and settings name."),
                      QStringLiteral("name"), QString::fromLatin1(SharedUI::test::Showcase::appName)});
    parser.process(app);

    using SharedUI::LaunchWindowController;
    LaunchWindowController& controller = LaunchWindowController::shared();
    controller.present(parser.value(QStringLiteral("launch-name")),
                       [] { return std::unique_ptr<QWidget>(SharedUI::test::buildShowcase().window); });

    QTimer exposed;
    QObject::connect(&exposed, &QTimer::timeout, [&] {
        const QWindow* window = controller.window()->windowHandle();
        if (window != nullptr && window->isExposed()) {
            exposed.stop();
            say(QStringLiteral("presented"));
        }
    });
    exposed.start(10);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count <= 0) {
            QCoreApplication::quit();
            return;
        }
        for (const QByteArray& command : QByteArray(buffer, static_cast<int>(count)).split('\n')) {
            if (command == "geometry") {
                const QRect geometry = controller.window()->geometry();
                say(QStringLiteral("geometry %1 %2 %3 %4")
                        .arg(geometry.x())
                        .arg(geometry.y())
                        .arg(geometry.width())
                        .arg(geometry.height()));
            } else if (command == "quit") {
                QCoreApplication::quit();
            }
        }
    });
    return QApplication::exec();
}
