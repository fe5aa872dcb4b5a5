#include "Vorlix/deck/DeckStartup.h"

#include "Vorlix/support/ManualClock.h"
#include "support/TestSupport.h"

#include <QEvent>
#include <QSignalSpy>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace vorlix {
namespace {

// A screen with a start-up whose steps write down when they run, and on which turn of a
// timer that fires at every turn of the event loop.
struct StartupFixture {
    StartupFixture() {
        screen.resize(200, 100);
        const auto step = [this](const QString& name) {
            ran << name;
            turnsOfSteps << turns;
        };
        startup = std::make_unique<DeckStartup>(
            screen, clock,
            std::vector<DeckStartup::Step>{
                {QStringLiteral("appearance"), [=] { step(QStringLiteral("appearance")); }, true},
                {QStringLiteral("sections"), [=] { step(QStringLiteral("sections")); }},
                {QStringLiteral("save"),
                 [=, this] {
                     step(QStringLiteral("save"));
                     // Work queued by one step comes before the next step.
                     QTimer::singleShot(0, [this] { ran << QStringLiteral("queued by save"); });
                 }},
                {QStringLiteral("last"), [=] { step(QStringLiteral("last")); }},
            });
        everyTurn.setInterval(0);
        QObject::connect(&everyTurn, &QTimer::timeout, [this] { ++turns; });
        everyTurn.start();
    }

    // Shows the screen as the deck does and waits until it has appeared.
    void showAndAppear() {
        QSignalSpy appeared(startup.get(), &DeckStartup::appeared);
        screen.show();
        startup->screenShown();
        ASSERT_TRUE(appeared.wait(20000));
        EXPECT_EQ(appeared.count(), 1);
    }

    QWidget screen;
    test::ManualClock clock;
    QStringList ran;
    QTimer everyTurn;
    int turns = 0;
    // The value of `turns` as each step ran.
    QList<int> turnsOfSteps;
    std::unique_ptr<DeckStartup> startup;
};

// Runs `probe` whenever `watched` paints.
class PaintProbe final : public QObject {
  public:
    PaintProbe(QWidget& watched, std::function<void()> probe) : probe_(std::move(probe)) {
        watched.installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            probe_();
        }
        return false;
    }

  private:
    std::function<void()> probe_;
};

// Each step has a turn of its own, with timers (the desk's clocks, meters and animations)
// firing between: work queued as posted events would run back to back.
TEST(DeckStartup, StepsRunInTheirOrderAfterTheFirstFrameEachOnATurnOfItsOwn) {
    StartupFixture fixture;
    std::vector<DeckStartup::Phase> phasesAtPaint;
    QStringList ranAtFirstPaint{QStringLiteral("not painted")};
    PaintProbe probe(fixture.screen, [&] {
        if (phasesAtPaint.empty()) {
            ranAtFirstPaint = fixture.ran;
        }
        phasesAtPaint.push_back(fixture.startup->phase());
    });
    test::spinEventLoop(20);
    EXPECT_EQ(fixture.startup->phase(), DeckStartup::Phase::made);
    EXPECT_TRUE(fixture.ran.isEmpty()) << "a step ran before the screen was shown";

    fixture.showAndAppear();
    ASSERT_FALSE(phasesAtPaint.empty());
    EXPECT_EQ(phasesAtPaint.front(), DeckStartup::Phase::made);
    EXPECT_TRUE(ranAtFirstPaint.isEmpty()) << "steps ran before or during the first frame";
    EXPECT_EQ(fixture.ran, (QStringList{"appearance", "sections", "save", "queued by save", "last"}));
    EXPECT_EQ(fixture.startup->phase(), DeckStartup::Phase::appeared);
    EXPECT_TRUE(fixture.startup->pendingSteps().isEmpty());
    ASSERT_EQ(fixture.turnsOfSteps.size(), 4);
    for (qsizetype index = 1; index < fixture.turnsOfSteps.size(); ++index) {
        EXPECT_GT(fixture.turnsOfSteps[index], fixture.turnsOfSteps[index - 1])
            << "no timer fired between step " << index - 1 << " and step " << index;
    }
}

// A later showing is an appearance of its own: only the steps of every appearance run again.
TEST(DeckStartup, ALaterShowingRunsTheStepsOfEveryAppearanceOnly) {
    StartupFixture fixture;
    fixture.showAndAppear();
    fixture.ran.clear();
    fixture.screen.hide();
    fixture.showAndAppear();
    EXPECT_EQ(fixture.ran, QStringList{QStringLiteral("appearance")});
}

// A step asked for before the first frame runs there and then, and not again in its turn;
// a name that is no step, or a step already run, does nothing.
TEST(DeckStartup, AStepRunNowRunsOnce) {
    StartupFixture fixture;
    fixture.startup->runNow(QStringLiteral("sections"));
    fixture.startup->runNow(QStringLiteral("sections"));
    fixture.startup->runNow(QStringLiteral("no such step"));
    EXPECT_EQ(fixture.ran, QStringList{QStringLiteral("sections")});
    EXPECT_EQ(fixture.startup->pendingSteps(), (QStringList{"appearance", "save", "last"}));
    fixture.showAndAppear();
    EXPECT_EQ(fixture.ran, (QStringList{"sections", "appearance", "save", "queued by save", "last"}));
}

// A screen the display never paints (shown nowhere) starts up all the same once the wait for
// a frame is over, and not before.
TEST(DeckStartup, WithoutAFrameTheStepsRunAfterTheWait) {
    StartupFixture fixture;
    QSignalSpy appeared(fixture.startup.get(), &DeckStartup::appeared);
    fixture.startup->screenShown();
    fixture.clock.advance(0.9 * std::chrono::duration<double>(DeckStartup::frameWait).count());
    test::spinEventLoop(20);
    EXPECT_TRUE(fixture.ran.isEmpty());
    fixture.clock.advance(0.2 * std::chrono::duration<double>(DeckStartup::frameWait).count());
    ASSERT_TRUE(appeared.wait(20000));
    EXPECT_EQ(fixture.ran, (QStringList{"appearance", "sections", "save", "queued by save", "last"}));
    EXPECT_EQ(fixture.startup->phase(), DeckStartup::Phase::appeared);
}

} // namespace
} // namespace vorlix
