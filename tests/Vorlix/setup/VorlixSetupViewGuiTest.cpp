/*
 * Drives the setup screen on fake services through each card a user meets, checking the
 * controller's state, the card shown, the setupDone hand-overs and the stored flags. SetupScreen
 * builds the view on the fakes and counts each setupDone emission, and its helpers reach a state
 * by the screen's own path: passing the check delay on the fake clock, answering a search,
 * clicking a card's button or finishing an installation. Each test then advances the fake clock to
 * fire delays and compares the fakes' records (searches, installations, flagsStored, clipboard)
 * before and after.
 */
#include "Vorlix/setup/VorlixSetupView.h"

#include "Vorlix/kit/Color.h"
#include "Vorlix/kit/LabelButton.h"
#include "Vorlix/kit/TextLabel.h"
#include "Vorlix/setup/FakeSetupServices.h"
#include "Vorlix/setup/SetupCheckingCard.h"
#include "Vorlix/setup/SetupCommandBox.h"
#include "Vorlix/setup/SetupFailedCard.h"
#include "Vorlix/setup/SetupInstallingCard.h"
#include "Vorlix/setup/SetupNotInstalledCard.h"
#include "Vorlix/setup/SetupStepPill.h"
#include "Vorlix/setup/SetupSuccessCard.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QTest>
#include <QVariantAnimation>

#include <gtest/gtest.h>

namespace vorlix {
namespace {

using Kind = SetupState::Kind;

// A setup screen on the fakes, on screen (offscreen), as the root view shows it.
struct SetupScreen {
    // The view runs on the fakes' services; 1100×860 is the size the layout checks start from, and
    // processEvents lets the show and first layout take effect before any test reads the screen.
    SetupScreen() {
        view = std::make_unique<VorlixSetupView>(fakes.services());
        QObject::connect(view.get(), &VorlixSetupView::setupDone, [this] { ++handOvers; });
        view->resize(1100, 860);
        view->show();
        QCoreApplication::processEvents();
    }

    // The state kind comes from the controller, not from the card on screen, so tests check both.
    Kind kind() const { return view->controller().state().kind(); }
    // qobject_cast yields null when the card shown is of another type, which is how tests assert
    // which card is up.
    template <typename Card> Card* card() const { return qobject_cast<Card*>(view->card()); }
    void advance(double seconds) { fakes.clock->advance(seconds); }
    // Ends the screen's running animations (the copy button's change of colours).
    void finishAnimations() {
        // Only running single-pass animations are jumped to their end; looping ones are left
        // running.
        for (auto* animation : view->findChildren<QVariantAnimation*>()) {
            if (animation->state() == QAbstractAnimation::Running && animation->loopCount() == 1) {
                animation->setCurrentTime(animation->duration());
            }
        }
    }
    // A missing or hidden button fails the test here instead of being clicked; ASSERT only leaves
    // this helper, so callers go on after a failure.
    void click(QAbstractButton* button) {
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isVisible());
        QTest::mouseClick(button, Qt::LeftButton);
        QCoreApplication::processEvents();
    }

    // The states a user reaches, by the screen's own path.
    void toNotInstalled() {
        // Passing the delay starts the first search, and a "not found" answer brings up the
        // not-installed card.
        advance(VorlixSetupController::checkDelaySeconds);
        fakes.answer(false);
    }
    void toInstalling() {
        toNotInstalled();
        click(card<SetupNotInstalledCard>()->installButton());
    }
    void toInstallFailed(const QString& output) {
        toInstalling();
        // A non-zero exit with the given output is a failed installation, so no search follows.
        fakes.finishInstall(1, output);
    }
    void toSuccess() {
        toInstalling();
        // Exit 0 starts a search at once; answering it "found" gives the success state.
        fakes.finishInstall(0, {});
        fakes.answer(true);
    }

    // The fakes are declared before the view so the view is destroyed first and never outlives the
    // services it was given.
    test::FakeSetupServices fakes;
    std::unique_ptr<VorlixSetupView> view;
    int handOvers = 0;
};

// Traces the first check: nothing is searched at 0.59 s, one search starts at 0.6 s, and the found
// answer shows the success card. The hand-over comes 1.5 s later (none at 1.49 s) and stores the
// flag once; ten more seconds bring neither a second hand-over nor a second store.
TEST(VorlixSetupView, TheFirstCheckWaitsThenTheFoundCardHandsOverOnceByItself) {
    SetupScreen screen;
    EXPECT_EQ(screen.kind(), Kind::checking);
    ASSERT_NE(screen.card<SetupCheckingCard>(), nullptr);
    screen.advance(0.59);
    EXPECT_TRUE(screen.fakes.searches.empty()) << "the search starts 0.6 s after the screen shows";
    screen.advance(0.01);
    ASSERT_EQ(screen.fakes.searches.size(), 1u);
    EXPECT_EQ(screen.kind(), Kind::checking);
    screen.fakes.answer(true);
    EXPECT_EQ(screen.kind(), Kind::installed);
    ASSERT_NE(screen.card<SetupSuccessCard>(), nullptr);
    screen.advance(1.49);
    EXPECT_EQ(screen.handOvers, 0);
    screen.advance(0.01);
    EXPECT_EQ(screen.handOvers, 1);
    EXPECT_EQ(screen.fakes.flagsStored, 1);
    screen.advance(10.0);
    EXPECT_EQ(screen.handOvers, 1);
    EXPECT_EQ(screen.fakes.flagsStored, 1);
    EXPECT_TRUE(screen.view->controller().isSetupDone());
}

// Each row reaches a card, clicks one of its buttons and names the kind that follows and whether
// the screen hands over. The skip and launch buttons hand over while the kind stays where it was
// (notInstalled, installFailed, success).
TEST(VorlixSetupView, EachCardsButtonsLeadWhereTheyShould) {
    struct Case {
        const char* name;
        std::function<void(SetupScreen&)> reach;
        std::function<QAbstractButton*(SetupScreen&)> button;
        Kind next;
        bool handsOver;
    };
    const Case cases[] = {
        {"not installed, Check Again", [](SetupScreen& s) { s.toNotInstalled(); },
         [](SetupScreen& s) { return s.card<SetupNotInstalledCard>()->checkAgainButton(); }, Kind::checking,
         false},
        {"not installed, Auto-Install", [](SetupScreen& s) { s.toNotInstalled(); },
         [](SetupScreen& s) { return s.card<SetupNotInstalledCard>()->installButton(); }, Kind::installing,
         false},
        {"not installed, skip link", [](SetupScreen& s) { s.toNotInstalled(); },
         [](SetupScreen& s) { return s.card<SetupNotInstalledCard>()->skipLink(); }, Kind::notInstalled,
         true},
        {"failed, Check Again", [](SetupScreen& s) { s.toInstallFailed(QStringLiteral("Error\n")); },
         [](SetupScreen& s) { return s.card<SetupFailedCard>()->checkAgainButton(); }, Kind::checking, false},
        {"failed, Skip for now", [](SetupScreen& s) { s.toInstallFailed(QStringLiteral("Error\n")); },
         [](SetupScreen& s) { return s.card<SetupFailedCard>()->skipButton(); }, Kind::installFailed, true},
        {"installed after an installation, Launch Vorlix", [](SetupScreen& s) { s.toSuccess(); },
         [](SetupScreen& s) { return s.card<SetupSuccessCard>()->launchButton(); }, Kind::success, true},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        SetupScreen screen;
        row.reach(screen);
        // The count before the click lets a recheck prove it started exactly one new search.
        const std::size_t searches = screen.fakes.searches.size();
        screen.click(row.button(screen));
        EXPECT_EQ(screen.kind(), row.next);
        EXPECT_EQ(screen.handOvers, row.handsOver ? 1 : 0);
        EXPECT_EQ(screen.fakes.flagsStored, row.handsOver ? 1 : 0);
        // Check Again shows the checking card before its delay runs, then searches once and
        // returns to the not-installed card on a "not found" answer.
        if (row.next == Kind::checking) {
            ASSERT_NE(screen.card<SetupCheckingCard>(), nullptr) << "the checking card shows at once";
            screen.advance(VorlixSetupController::checkDelaySeconds);
            EXPECT_EQ(screen.fakes.searches.size(), searches + 1);
            screen.fakes.answer(false);
            EXPECT_NE(screen.card<SetupNotInstalledCard>(), nullptr) << "the card comes back after the check";
        }
        // Auto-Install starts exactly one installation, and the log begins with the starting line.
        if (row.next == Kind::installing) {
            ASSERT_NE(screen.card<SetupInstallingCard>(), nullptr);
            EXPECT_EQ(screen.view->controller().installLog(), VorlixSetupController::startingInstallation);
            EXPECT_EQ(screen.fakes.installations.size(), 1u);
        }
        if (row.handsOver) {
            // Later clicks and timers store the flag again and do nothing else.
            screen.advance(5.0);
            EXPECT_EQ(screen.handOvers, 1);
            EXPECT_EQ(screen.kind(), row.next);
        }
    }
}

// Only exit 0 followed by a "found" answer ends in success. Exit 0 without the tool fails with
// notFoundAfterInstall when the script was silent, but with the script's own output when it
// printed any. A non-zero exit or a shell that never started fails with the output as given, even
// when empty, and no search is run.
TEST(VorlixSetupView, AnInstallationEndsInSuccessOnlyWhenTheToolIsThenFound) {
    struct Case {
        const char* name;
        int exitStatus;
        QString output;
        bool foundAfterwards;
        SetupState expected;
    };
    const Case cases[] = {
        {"installed and found", 0, QStringLiteral("==> Pouring yt-dlp\n"), true, SetupState::success()},
        {"silent and not found",
         0,
         {},
         false,
         SetupState::installFailed(VorlixSetupController::notFoundAfterInstall)},
        {"already there but not found", 0, QStringLiteral("already_installed\n"), false,
         SetupState::installFailed(QStringLiteral("already_installed\n"))},
        {"failed silently", 1, {}, false, SetupState::installFailed(QString())},
        {"failed with a reason", 1, QStringLiteral("Download failed: HTTP status 404\n"), false,
         SetupState::installFailed(QStringLiteral("Download failed: HTTP status 404\n"))},
        {"no shell", SetupInstallResult::notStarted, QStringLiteral("execve: No such file or directory"),
         false, SetupState::installFailed(QStringLiteral("execve: No such file or directory"))},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        SetupScreen screen;
        screen.toInstalling();
        const std::size_t searches = screen.fakes.searches.size();
        screen.fakes.finishInstall(row.exitStatus, row.output);
        // After exit 0 the state stays installing until the search answers.
        if (row.exitStatus == 0) {
            ASSERT_EQ(screen.fakes.searches.size(), searches + 1) << "a successful script is checked at once";
            EXPECT_EQ(screen.kind(), Kind::installing);
            screen.fakes.answer(row.foundAfterwards);
        } else {
            EXPECT_EQ(screen.fakes.searches.size(), searches);
        }
        EXPECT_EQ(screen.view->controller().state(), row.expected);
        // Success hands over after launchDelaySeconds; a failed card never hands over by itself,
        // checked here over 5 s.
        if (row.expected.kind() == Kind::success) {
            screen.advance(VorlixSetupController::launchDelaySeconds);
            EXPECT_EQ(screen.handOvers, 1);
        } else {
            auto* failed = screen.card<SetupFailedCard>();
            ASSERT_NE(failed, nullptr);
            screen.advance(5.0);
            EXPECT_EQ(screen.handOvers, 0);
        }
    }
}

// Output is appended to the log after a newline, so the first chunk makes "starting line\n==>
// Fetching yt-dlp\n". In the second chunk the carriage returns leave only "100%" of the progress
// line. The label shows the latest lines, with an ellipsis on the first shown line marking the
// earlier text that was dropped.
TEST(VorlixSetupView, TheInstallingCardShowsTheLatestLinesAsTheyArrive) {
    SetupScreen screen;
    screen.toInstalling();
    auto* card = screen.card<SetupInstallingCard>();
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->logBox()->isVisible());
    EXPECT_EQ(card->logText()->text(), VorlixSetupController::startingInstallation);
    auto& output = screen.fakes.installations.back()->output;
    output(QStringLiteral("==> Fetching yt-dlp\n"));
    EXPECT_EQ(screen.view->controller().installLog(),
              VorlixSetupController::startingInstallation + QStringLiteral("\n==> Fetching yt-dlp\n"));
    output(QStringLiteral("  10%\r  55%\r 100%\nline 3\nline 4\nline 5"));
    // Lets the label take its new text and width before its lines are measured.
    QCoreApplication::processEvents();
    EXPECT_EQ(card->logText()->linesForWidth(card->logText()->width()),
              (QStringList{QStringLiteral("…100%"), QStringLiteral("line 3"), QStringLiteral("line 4"),
                           QStringLiteral("line 5")}))
        << card->logText()->text().toStdString();
}

// Forty step lines and a final reason: the state keeps the whole message, while the card shows
// only messageLines lines, the last being the reason and the first carrying an ellipsis for what
// was cut. The trailing newline adds no empty line at the end.
TEST(VorlixSetupView, TheFailureCardShowsTheEndOfALongMessage) {
    SetupScreen screen;
    QString output;
    for (int line = 1; line <= 40; ++line) {
        output += QStringLiteral("==> step %1\n").arg(line);
    }
    output += QStringLiteral("Error: the useful reason\n");
    screen.toInstallFailed(output);
    auto* failed = screen.card<SetupFailedCard>();
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(screen.view->controller().state().message(), output) << "the message itself stays whole";
    const QStringList lines = failed->messageText()->linesForWidth(failed->messageText()->width());
    ASSERT_EQ(lines.size(), SetupFailedCard::messageLines);
    EXPECT_EQ(lines.back(), QStringLiteral("Error: the useful reason"));
    EXPECT_EQ(lines.front(), QStringLiteral("…==> step 39"));
}

TEST(VorlixSetupView, CopyPutsTheDebianCommandOnTheClipboardAndALaterCopyRestartsTheConfirmation) {
    SetupScreen screen;
    screen.toNotInstalled();
    auto* card = screen.card<SetupNotInstalledCard>();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->commandBox()->commandField()->text(), QStringLiteral("sudo apt install yt-dlp ffmpeg"));
    LabelButton* copy = card->commandBox()->copyButton();
    EXPECT_EQ(copy->text(), QStringLiteral("Copy"));
    screen.click(copy);
    EXPECT_EQ(screen.fakes.clipboard, QStringList{QStringLiteral("sudo apt install yt-dlp ffmpeg")});
    EXPECT_TRUE(screen.view->controller().copied());
    EXPECT_EQ(copy->text(), QStringLiteral("Copied!"));
    EXPECT_EQ(copy->look().symbol, QStringLiteral("checkmark"));
    // The colours animate, so the look is read only after the animations are jumped to their end.
    screen.finishAnimations();
    EXPECT_EQ(copy->look().foreground, Color::hex(u"19d59e"));
    screen.advance(1.0);
    screen.click(copy);
    screen.advance(2.4);
    EXPECT_EQ(copy->text(), QStringLiteral("Copied!")) << "the second copy restarted the 2.5 s";
    screen.advance(0.1);
    EXPECT_EQ(copy->text(), QStringLiteral("Copy"));
    screen.finishAnimations();
    EXPECT_EQ(copy->look().foreground, Color::hex(u"e879f9"));
    EXPECT_EQ(copy->look().fill, Color::withOpacity(Color::hex(u"e879f9"), 0.1));
    EXPECT_EQ(screen.kind(), Kind::notInstalled);
    EXPECT_EQ(screen.fakes.clipboard.size(), 2);
}

// Destroying the screen in any phase must stop its searches and installations and leave no timer
// active on the fake clock. Answers, output and ten seconds that arrive afterwards then cause no
// new search, no flag store and no hand-over.
TEST(VorlixSetupView, AClosedScreenGetsNoLateWrite) {
    struct Case {
        const char* name;
        std::function<void(SetupScreen&)> reach;
        std::function<void(test::FakeSetupServices&)> late;
    };
    const Case cases[] = {
        {"during the first delay", [](SetupScreen&) {}, [](test::FakeSetupServices&) {}},
        {"while a search runs", [](SetupScreen& s) { s.advance(VorlixSetupController::checkDelaySeconds); },
         [](test::FakeSetupServices& fakes) { fakes.answer(true); }},
        {"while installing", [](SetupScreen& s) { s.toInstalling(); },
         [](test::FakeSetupServices& fakes) {
             fakes.installations.back()->output(QStringLiteral("late output\n"));
             fakes.finishInstall(0, {});
         }},
        {"while the installation is checked",
         [](SetupScreen& s) {
             s.toInstalling();
             s.fakes.finishInstall(0, {});
         },
         [](test::FakeSetupServices& fakes) { fakes.answer(true); }},
        {"while the found card waits to hand over", [](SetupScreen& s) { s.toSuccess(); },
         [](test::FakeSetupServices&) {}},
        {"while Copied! shows",
         [](SetupScreen& s) {
             s.toNotInstalled();
             s.click(s.card<SetupNotInstalledCard>()->commandBox()->copyButton());
         },
         [](test::FakeSetupServices&) {}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        SetupScreen screen;
        row.reach(screen);
        // Counts taken before the view goes, so anything added later shows as a difference.
        const int stored = screen.fakes.flagsStored;
        const std::size_t searches = screen.fakes.searches.size();
        // Destroys the view while the fakes, and their pending searches and installations, live
        // on.
        screen.view.reset();
        for (const auto& search : screen.fakes.searches) {
            EXPECT_TRUE(search->stopped || search->answered) << "a search left running";
        }
        for (const auto& installation : screen.fakes.installations) {
            EXPECT_TRUE(installation->stopped || installation->finished) << "an installation left running";
        }
        EXPECT_EQ(screen.fakes.clock->activeTimerCount(), 0);
        // Late events reach only the fakes now; the screen must have let go of every callback it
        // gave them.
        row.late(screen.fakes);
        screen.advance(10.0);
        QCoreApplication::processEvents();
        EXPECT_EQ(screen.fakes.searches.size(), searches);
        EXPECT_EQ(screen.fakes.flagsStored, stored);
        EXPECT_EQ(screen.handOvers, 0);
    }
}

// The glow rises from 0 to 1 over 5 s and falls back to 0 by 10 s. glowLevelAt(1.0) is 0.08, well
// below the 0.2 a straight line would give, so the curve eases in. Hiding the view stops the
// breathing.
TEST(VorlixSetupView, TheGlowsBreatheWhileTheScreenShows) {
    SetupScreen screen;
    EXPECT_DOUBLE_EQ(screen.view->glowLevel(), 0.0);
    EXPECT_TRUE(screen.view->isGlowBreathing());
    screen.advance(2.5);
    EXPECT_NEAR(screen.view->glowLevel(), 0.5, 1e-9);
    screen.advance(2.5);
    EXPECT_NEAR(screen.view->glowLevel(), 1.0, 1e-9);
    screen.advance(5.0);
    EXPECT_NEAR(screen.view->glowLevel(), 0.0, 1e-9);
    EXPECT_NEAR(VorlixSetupView::glowLevelAt(1.0), 0.08, 1e-9) << "eased in and out";
    screen.view->hide();
    EXPECT_FALSE(screen.view->isGlowBreathing());
}

// At each width the two large buttons get equal widths with 12 pixels between them, and the
// command box spans the view less the padding on both sides.
TEST(VorlixSetupView, TheTwoLargeButtonsShareTheirRowEquallyAndTheStepsAreThree) {
    SetupScreen screen;
    screen.toNotInstalled();
    auto* card = screen.card<SetupNotInstalledCard>();
    ASSERT_NE(card, nullptr);
    for (int width : {700, 1100, 1600}) {
        screen.view->resize(width, 860);
        QCoreApplication::processEvents();
        EXPECT_EQ(card->installButton()->width(), card->checkAgainButton()->width());
        // QRect::right() is x + width − 1, so the − 1 turns it into the first pixel past the
        // install button.
        EXPECT_EQ(card->checkAgainButton()->x() - card->installButton()->geometry().right() - 1, 12);
        EXPECT_EQ(card->commandBox()->width(), width - 2 * VorlixSetupView::padding);
    }
    // Steps are numbered with two digits; only the first number, third label and second colour are
    // pinned.
    ASSERT_EQ(card->steps().size(), 3);
    EXPECT_EQ(card->steps()[0]->number(), QStringLiteral("01"));
    EXPECT_EQ(card->steps()[2]->label(), QStringLiteral("Recheck below"));
    EXPECT_EQ(card->steps()[1]->colour(), Color::hex(u"a78bfa"));
}

} // namespace
} // namespace vorlix
