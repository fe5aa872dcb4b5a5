// The trainer sheet in the built desk on the test display: L opens it, and the pads keep
// playing through the private sound server while it is open.
#include "Vorlix/deck/DeskProcess.h"

#include <gtest/gtest.h>

namespace vorlix {
namespace {

using TrainerWindow = test::DeskWindowTest;

TEST_F(TrainerWindow, LOpensTheSheetAndAPadKeyStillPlaysTheKick) {
    ASSERT_TRUE(startDeskHeard());

    ASSERT_TRUE(test::pressKeyIn(window, QStringLiteral("l")));
    const xcb_window_t sheet = test::findWindow(QStringLiteral("Keys & training"), 10000);
    ASSERT_NE(sheet, 0u) << "L opened no trainer sheet";
    test::spinEventLoop(300);
    ASSERT_TRUE(test::pressKeyIn(sheet, QStringLiteral("1")));
    test::spinEventLoop(800);
    EXPECT_EQ(test::findWindow(QStringLiteral("Keys & training"), 2000), sheet) << "the sheet closed";

    // The sheet closes as a window manager closes it; then the desk's window, which the open
    // sheet holds (it is modal).
    ASSERT_TRUE(test::closeWindow(sheet)) << "the sheet stayed open";
    ASSERT_TRUE(desk.closeAndQuit(window));
    EXPECT_TRUE(test::heardTheKick(recorder.stop()));
}

} // namespace
} // namespace vorlix
