// The trainer sheet in the built desk on the test display: L opens it, and the pads keep
// playing through the private sound server while it is open.
#include "Vorlix/deck/DeskProcess.h"
#include "support/AudioServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace vorlix {
namespace {

TEST(TrainerWindow, LOpensTheSheetAndAPadKeyStillPlaysTheKick) {
    if (!test::DeskProcess::available()) {
        GTEST_SKIP() << "needs the test display and the private sound server (make test starts both)";
    }
    test::MonitorRecorder recorder;
    ASSERT_TRUE(recorder.start());
    test::DeskProcess desk;
    const xcb_window_t window = desk.start();
    ASSERT_NE(window, 0u) << "no window titled Vorlix";

    ASSERT_TRUE(test::pressKeyIn(window, QStringLiteral("l")));
    const xcb_window_t sheet = test::findWindow(QStringLiteral("Keys & training"), 10000);
    ASSERT_NE(sheet, 0u) << "L opened no trainer sheet";
    test::spinEventLoop(300);
    ASSERT_TRUE(test::pressKeyIn(sheet, QStringLiteral("1")));
    test::spinEventLoop(800);
    EXPECT_EQ(test::findWindow(QStringLiteral("Keys & training"), 2000), sheet) << "the sheet closed";

    // The sheet closes as a window manager closes it; then the desk's window.
    ASSERT_TRUE(test::requestClose(sheet));
    test::spinEventLoop(300);
    ASSERT_TRUE(desk.closeAndQuit(window));
    EXPECT_TRUE(test::heardTheKick(recorder.stop()));
}

} // namespace
} // namespace vorlix
