#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// The components' tests run inside a widget application (offscreen unless a display is
// asked for), with every settings file in a temporary folder of the run.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QTemporaryDir settingsRoot;
    if (!settingsRoot.isValid()) {
        return 2;
    }
    qputenv("SHAREDUI_TEST_SETTINGS", settingsRoot.path().toUtf8());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsRoot.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsRoot.path());
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("VorlixTests"));
    QCoreApplication::setApplicationName(QStringLiteral("SharedUITests"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
