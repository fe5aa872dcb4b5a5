// The desk as a user starts it: the built program on the test display and the private
// sound server, played with a real key press and closed as a window manager closes it.
#include "Vorlix/deck/DeskProcess.h"

#include <gtest/gtest.h>

namespace vorlix {
namespace {

using VorlixWindow = test::DeskWindowTest;

TEST_F(VorlixWindow, KeyOnePlaysTheKickAndClosingTheWindowQuits) {
    ASSERT_TRUE(startDeskHeard());
    ASSERT_TRUE(test::pressKeyIn(window, QStringLiteral("1")));
    test::spinEventLoop(800);

    // Closed while the pad's flash still shows over the display.
    ASSERT_TRUE(desk.closeAndQuit(window));
    // The kick, heard through the private sound server.
    EXPECT_TRUE(test::heardTheKick(recorder.stop()));
}

} // namespace
} // namespace vorlix
