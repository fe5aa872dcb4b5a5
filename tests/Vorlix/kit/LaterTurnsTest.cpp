#include "Vorlix/kit/LaterTurns.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QList>
#include <QObject>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace vorlix {
namespace {

// Work for later turns runs in the order given, one piece each time the event loop's timers
// have their turn (a timer due at every turn sees at most one piece more each time), never
// among posted events, and not at all once its owner has gone.
TEST(LaterTurns, RunOnePieceATurnInOrderWhileTheirOwnersLive) {
    QList<int> ran;
    auto kept = std::make_unique<QObject>();
    auto gone = std::make_unique<QObject>();
    runOnALaterTurn(kept.get(), [&] {
        ran << 1;
        runOnALaterTurn(kept.get(), [&] { ran << 4; });
    });
    runOnALaterTurn(gone.get(), [&] { ran << 2; });
    runOnALaterTurn(kept.get(), [&] { ran << 3; });
    gone.reset();
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(ran.isEmpty()) << "posted events ran work meant for later turns";

    QList<qsizetype> seen;
    QTimer everyTurn;
    everyTurn.setInterval(0);
    QObject::connect(&everyTurn, &QTimer::timeout, [&] { seen << ran.size(); });
    everyTurn.start();
    ASSERT_TRUE(test::waitUntil([&] { return ran.size() >= 3; }));
    test::settleEventLoop();
    everyTurn.stop();
    EXPECT_EQ(ran, (QList<int>{1, 3, 4}));
    for (qsizetype turn = 1; turn < seen.size(); ++turn) {
        EXPECT_LE(seen[turn] - seen[turn - 1], 1) << "several pieces ran with no turn for timers between";
    }
}

} // namespace
} // namespace vorlix
