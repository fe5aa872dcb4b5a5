#include <QApplication>
#include <QByteArray>

#include "RunBenchmarks.h"

namespace {

// The offscreen platform says at every fade that it cannot make a window translucent;
// the windows keep the opacity they are given all the same.
QtMessageHandler previousHandler = nullptr;
void dropPlatformLimitations(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.startsWith(QLatin1String("This plugin does not support"))) {
        return;
    }
    if (previousHandler != nullptr) {
        previousHandler(type, context, message);
    }
}

} // namespace

// Benchmarks of screens: a widget application, offscreen unless a display is asked for.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    previousHandler = qInstallMessageHandler(dropPlatformLimitations);
    QApplication app(argc, argv);
    return vorlix::bench::runBenchmarks(argc, argv);
}
