#pragma once

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

namespace vorlix::test {

// Two displays of different sizes side by side, the first the primary one: "Left"
// 1920 × 1080 at (0, 0) and "Right" 1280 × 800 at (1920, 0). The offscreen platform
// reads them from a file named on QT_QPA_PLATFORM, so a test program makes one of
// these as a static object, before its main makes the application. A platform chosen
// from outside (a real display), or already configured, is left alone.
struct TwoScreenPlatform {
    QTemporaryDir directory;

    TwoScreenPlatform() {
        const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
        if ((!platform.isEmpty() && platform != "offscreen") || !directory.isValid()) {
            return;
        }
        const QString path = directory.filePath(QStringLiteral("screens.json"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            return;
        }
        file.write(R"({"windowFrameMargins": false, "screens": [
            {"name": "Left", "x": 0, "y": 0, "width": 1920, "height": 1080,
             "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
            {"name": "Right", "x": 1920, "y": 0, "width": 1280, "height": 800,
             "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
        file.close();
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(path));
    }
};

} // namespace vorlix::test
