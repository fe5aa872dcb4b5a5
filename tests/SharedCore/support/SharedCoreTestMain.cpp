#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

// Shared with the application's tests; header-only, so nothing of the application is linked.
#include "../../support/ReadOnlyFolder.h"

#include <gtest/gtest.h>

#include <string_view>

// The library's tests run inside a widget application (offscreen, or on the test display for
// the programs built to use it), with every settings file in a temporary folder of the run.
int main(int argc, char** argv) {
    // Read-only folders for tests run as root.
    vorlix::test::enterPrivateMountNamespace();
#ifdef SHAREDCORE_TEST_ON_DISPLAY
    // Listing the tests needs no display.
    bool listing = false;
    for (int index = 1; index < argc; ++index) {
        listing = listing || std::string_view(argv[index]) == "--gtest_list_tests";
    }
    qputenv("QT_QPA_PLATFORM", listing ? "offscreen" : "xcb");
#else
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
#endif
    QTemporaryDir settingsRoot;
    if (!settingsRoot.isValid()) {
        return 2;
    }
    qputenv("SHAREDCORE_TEST_SETTINGS", settingsRoot.path().toUtf8());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsRoot.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsRoot.path());
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("VorlixTests"));
    QCoreApplication::setApplicationName(QStringLiteral("SharedCoreTests"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
