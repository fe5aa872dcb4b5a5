// Work let go on threads that nothing joins: what it held is gone before its owner learns that
// it ended, a tally counts only what was started under it, a lane adds no thread however often
// it is offered work while a piece hangs, and a thread that cannot be started is said instead
// of thrown.
#include "support/Hang.h"
#include "support/TestSupport.h"
#include "support/ThreadLimit.h"

#include "common/UnjoinedWork.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

using namespace vorlix;
using namespace std::chrono_literals;
using test::Hang;

namespace {

// What a work holds. Its release looks at whether the work's owner could already see the work
// ended: it must not, or the owner would go on while the work still holds on.
class Held {
  public:
    struct Record {
        std::atomic<bool> released{false};
        std::atomic<bool> endSeenBeforeRelease{false};
    };

    Held(std::shared_ptr<Record> record, std::function<bool()> endSeen)
        : record_(std::move(record)), endSeen_(std::move(endSeen)) {}
    ~Held() {
        if (endSeen_ && endSeen_()) {
            record_->endSeenBeforeRelease = true;
        }
        record_->released = true;
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

  private:
    std::shared_ptr<Record> record_;
    std::function<bool()> endSeen_;
};

} // namespace

TEST(UnjoinedWork, WhatTheWorkHeldIsGoneOnceItsOwnerSeesItEnd) {
    // Each way an owner learns that the work ended: its own wait, and the tally a test keeps.
    enum class Owner { work, tally };
    struct Case {
        const char* name;
        Owner owner;
    };
    for (const Case& c : {Case{"the work's wait", Owner::work}, Case{"a tally", Owner::tally}}) {
        SCOPED_TRACE(c.name);
        const UnjoinedWork::Tally tally;
        std::atomic<const UnjoinedWork*> work{nullptr};
        const std::function<bool()> endSeen = [&] {
            return c.owner == Owner::work ? work.load()->waitFor(0ms) : tally.unfinished() == 0;
        };
        auto record = std::make_shared<Held::Record>();
        auto hang = std::make_shared<Hang>();
        // The work holds the only reference, and waits until the test lets it end.
        const UnjoinedWork owned([hang, held = std::make_shared<Held>(record, endSeen)] { hang->wait(); });
        ASSERT_TRUE(owned.started());
        work = &owned;
        ASSERT_TRUE(hang->waitUntilReached(1));
        EXPECT_FALSE(endSeen());
        EXPECT_EQ(tally.unfinished(), 1);
        EXPECT_FALSE(record->released);

        hang->release();
        if (c.owner == Owner::work) {
            ASSERT_TRUE(owned.waitFor(2000ms));
        } else {
            ASSERT_TRUE(test::waitUntil([&] { return tally.unfinished() == 0; }, 2000));
        }
        EXPECT_TRUE(record->released);
        EXPECT_FALSE(record->endSeenBeforeRelease) << "the owner saw the end while the work still held on";
    }
}

// A tally counts the works started while it is in force and the works they start, not what was
// running before it, so tests that wait for it do not wait for each other.
TEST(UnjoinedWork, ATallyCountsOnlyWhatWasStartedUnderIt) {
    auto earlier = std::make_shared<Hang>();
    ASSERT_TRUE(UnjoinedWork::start([earlier] { earlier->wait(); }));
    ASSERT_TRUE(earlier->waitUntilReached(1));

    auto outer = std::make_shared<Hang>();
    auto inner = std::make_shared<Hang>();
    {
        const UnjoinedWork::Tally tally;
        EXPECT_EQ(tally.unfinished(), 0) << "work started before the tally counts in it";
        ASSERT_TRUE(UnjoinedWork::start([outer, inner] {
            UnjoinedWork::start([inner] { inner->wait(); });
            outer->wait();
        }));
        ASSERT_TRUE(outer->waitUntilReached(1));
        ASSERT_TRUE(inner->waitUntilReached(1));
        EXPECT_EQ(tally.unfinished(), 2);
        outer->release();
        EXPECT_TRUE(test::waitUntil([&] { return tally.unfinished() == 1; }, 2000));
        inner->release();
        EXPECT_TRUE(test::waitUntil([&] { return tally.unfinished() == 0; }, 2000));
    }
    // The tally is no longer in force: what starts now counts nowhere.
    const UnjoinedWork::Tally later;
    earlier->release();
    EXPECT_EQ(later.unfinished(), 0);
}

// However often a piece is offered while the lane's piece hangs, the lane keeps its one thread,
// each offer takes the place of the one waiting, whose hold is released at once, and only the
// latest runs once the hanging piece ends.
TEST(UnjoinedWork, ALaneAddsNoThreadWhileItsPieceHangsAndRunsOnlyTheLatestOffer) {
    const UnjoinedWork::Tally tally;
    UnjoinedWork::Lane lane;
    auto hang = std::make_shared<Hang>();
    std::mutex mutex;
    std::vector<int> ran;
    ASSERT_TRUE(lane.offer([hang] { hang->wait(); }));
    ASSERT_TRUE(hang->waitUntilReached(1));
    constexpr int kOffers = 200;
    std::vector<std::shared_ptr<Held::Record>> records;
    for (int piece = 1; piece <= kOffers; ++piece) {
        records.push_back(std::make_shared<Held::Record>());
        auto held = std::make_shared<Held>(records.back(), std::function<bool()>());
        ASSERT_TRUE(lane.offer([&mutex, &ran, piece, held] {
            std::lock_guard lock(mutex);
            ran.push_back(piece);
        }));
    }
    EXPECT_EQ(tally.unfinished(), 1) << "an offer while a piece hangs started a thread";
    const auto released = std::count_if(records.begin(), records.end(),
                                        [](const auto& record) { return record->released.load(); });
    EXPECT_EQ(released, kOffers - 1) << "offers that a later one replaced still hold on";

    hang->release();
    ASSERT_TRUE(test::waitUntil([&] { return tally.unfinished() == 0; }, 2000));
    EXPECT_TRUE(records.back()->released);
    std::lock_guard lock(mutex);
    EXPECT_EQ(ran, std::vector<int>{kOffers});
}

// Where no thread can be started, nothing throws: the work is released unrun, counts as ended,
// and the caller is told why.
TEST(UnjoinedWork, AThreadThatCannotBeStartedIsSaidAndWhatTheWorkHeldIsReleased) {
    const UnjoinedWork::Tally tally;
    UnjoinedWork::Lane lane;
    struct Outcome {
        bool started = true;
        bool released = false;
        bool endSeen = false;
        QString error;
    };
    Outcome work, alone, offered;
    std::atomic<int> ran{0};
    const bool confined = test::runWhereNoThreadStarts([&] {
        {
            auto record = std::make_shared<Held::Record>();
            const UnjoinedWork unstarted([&ran, held = std::make_shared<Held>(record, nullptr)] { ++ran; },
                                         &work.error);
            work.started = unstarted.started();
            work.released = record->released;
            work.endSeen = unstarted.waitFor(0ms);
        }
        auto record = std::make_shared<Held::Record>();
        alone.started = UnjoinedWork::start([&ran, held = std::make_shared<Held>(record, nullptr)] { ++ran; },
                                            &alone.error);
        alone.released = record->released;
        record = std::make_shared<Held::Record>();
        offered.started =
            lane.offer([&ran, held = std::make_shared<Held>(record, nullptr)] { ++ran; }, &offered.error);
        offered.released = record->released;
    });
    if (!confined) {
        GTEST_SKIP() << "this machine lets no thread take another user's identity";
    }
    for (const Outcome* outcome : {&work, &alone, &offered}) {
        EXPECT_FALSE(outcome->started);
        EXPECT_TRUE(outcome->released);
        EXPECT_TRUE(outcome->error.startsWith(QStringLiteral("No thread could be started")))
            << outcome->error.toStdString();
    }
    EXPECT_TRUE(work.endSeen);
    EXPECT_EQ(tally.unfinished(), 0);
    // The lane serves again once threads can be had.
    ASSERT_TRUE(lane.offer([&ran] { ++ran; }));
    EXPECT_TRUE(test::waitUntil([&] { return ran.load() == 1 && tally.unfinished() == 0; }, 2000));
}
