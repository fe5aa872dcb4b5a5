#ifdef VORLIX_TEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

#include "support/ReadOnlyFolder.h"

#include <gtest/gtest.h>

// Tests run inside a Qt application so that completions and timers handed to the
// main thread are delivered when a test spins the event loop.
int main(int argc, char** argv) {
    vorlix::test::enterPrivateMountNamespace();
#ifdef VORLIX_TEST_WIDGETS
    // Windows of the tests go nowhere unless a display is asked for.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
#endif
    TestApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
