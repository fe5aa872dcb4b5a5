/*
 * Tests the root window: whether it opens on setup or the deck, how setup hands over to the deck,
 * how the deck's column scrolls, the first window's size, the light bar and the platform choice.
 * RootFixture builds a RootView from an Environment of callbacks that count how often the stored
 * flag and the yt-dlp check are asked. It hands the root an offline deck environment and fake
 * setup services. YtDlpPlaces gives four candidate paths in a temporary folder, so the tool check
 * is steered by making or removing files there. The cross-fades are either waited out or driven by
 * setting their animations' times by hand.
 */
#include "Vorlix/deck/RootView.h"

#include "Vorlix/deck/DeckFooter.h"
#include "Vorlix/deck/DeckHeader.h"
#include "Vorlix/deck/TransportButton.h"
#include "Vorlix/deck/VorlixApp.h"
#include "Vorlix/deck/VorlixDeckView.h"
#include "Vorlix/keyboard/KeyboardVisualizerManager.h"
#include "Vorlix/kit/GlassPanel.h"
#include "Vorlix/kit/LabelButton.h"
#include "Vorlix/kit/TextLabel.h"
#include "Vorlix/setup/FakeSetupServices.h"
#include "Vorlix/setup/SetupNotInstalledCard.h"
#include "Vorlix/setup/VorlixSetupView.h"
#include "Vorlix/support/ModelFixture.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGraphicsEffect>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVariantAnimation>

#include <gtest/gtest.h>

namespace vorlix {
namespace {

// Owner read, write and execute: the bits a file needs to count as one that runs; cases that leave
// out the execute bit expect the check to fail.
constexpr QFileDevice::Permissions executable =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// The three fixed places of yt-dlp, and ~/.local/bin, inside a temporary folder.
struct YtDlpPlaces {
    YtDlpPlaces() {
        // Only the folders are made; the yt-dlp file inside each is left for a test to create, so
        // indexes 0 to 3 follow this order.
        for (const char* place : {"opt-homebrew-bin", "usr-local-bin", "usr-bin", "home-local-bin"}) {
            QDir(root.path()).mkpath(QString::fromLatin1(place));
            paths << root.filePath(QString::fromLatin1(place) + QStringLiteral("/yt-dlp"));
        }
    }
    // Removed with its contents when the struct is destroyed, so each test starts from an empty
    // folder.
    QTemporaryDir root;
    QStringList paths;
};

// A root view whose flag and yt-dlp check are counted, and whose deck runs offline.
struct RootFixture {
    RootFixture(bool seen, const QStringList& ytDlpPaths, KeyboardVisualizerManager* visualizer = nullptr) {
        RootView::Environment environment;
        // The callbacks capture `this`, and `seen` and the paths by value, so they read the
        // fixture's counters for as long as the root lives.
        environment.readSetupSeen = [this, seen] {
            ++flagReads;
            return seen;
        };
        environment.ytDlpFound = [this, ytDlpPaths] {
            ++toolChecks;
            return RootView::ytdlpQuickCheck(ytDlpPaths);
        };
        environment.deckEnvironment = [this] { return desk.environment(); };
        environment.setupServices = [this] { return setup.services(); };
        environment.visualizer = visualizer;
        // `root` is declared after `desk` and `setup`, so it is built after them and destroyed
        // before them, while the callbacks can still reach them.
        root = std::make_unique<RootView>(environment);
    }

    test::ModelFixture desk{test::ModelFixture::WithoutModel{}};
    test::FakeSetupServices setup;
    int flagReads = 0;
    int toolChecks = 0;
    std::unique_ptr<RootView> root;
};

TEST(RootView, SetupIsDoneWhenTheFlagIsStoredOrYtDlpIsAtAFixedPlace) {
    YtDlpPlaces places;
    for (bool seen : {false, true}) {
        // -1: yt-dlp nowhere.
        for (int place = -1; place < places.paths.size(); ++place) {
            SCOPED_TRACE(testing::Message() << "seen " << seen << ", yt-dlp at " << place);
            for (const QString& path : places.paths) {
                // Clearing every place first leaves at most the one file this row makes, so an
                // earlier row cannot decide this one.
                QFile::remove(path);
            }
            if (place >= 0) {
                QFile tool(places.paths[place]);
                ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
                ASSERT_TRUE(tool.setPermissions(executable));
            }
            RootFixture fixture(seen, places.paths);
            const bool done = seen || place >= 0;
            EXPECT_EQ(fixture.root->setupDone(), done);
            EXPECT_EQ(fixture.root->deckView() != nullptr, done);
            EXPECT_EQ(fixture.root->setupView() != nullptr, !done);
            // Both are always asked, even when the flag alone decides.
            EXPECT_EQ(fixture.flagReads, 1);
            EXPECT_EQ(fixture.toolChecks, 1);
        }
    }
}

TEST(RootView, TheQuickCheckAcceptsOnlyFilesThatRun) {
    YtDlpPlaces places;
    const QString target = places.root.filePath(QStringLiteral("real-yt-dlp"));
    // A real runnable file outside the list, the target of the link cases.
    QFile(target).open(QIODevice::WriteOnly);
    QFile::setPermissions(target, executable);
    const struct {
        const char* name;
        std::function<void(const QString&)> make;
        bool found;
    } cases[] = {
        {"nothing", [](const QString&) {}, false},
        {"a file that runs",
         [](const QString& path) {
             QFile(path).open(QIODevice::WriteOnly);
             QFile::setPermissions(path, executable);
         },
         true},
        {"a file that cannot run", [](const QString& path) { QFile(path).open(QIODevice::WriteOnly); },
         false},
        {"a directory", [](const QString& path) { QDir().mkpath(path); }, false},
        {"a link to a file that runs", [&target](const QString& path) { QFile::link(target, path); }, true},
        {"a dangling link",
         [&places](const QString& path) { QFile::link(places.root.filePath(QStringLiteral("gone")), path); },
         false},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Every case works on the second place, while the first stays empty throughout.
        const QString path = places.paths[1];
        QFile::remove(path);
        // The directory case leaves a folder that QFile::remove does not delete, so both removals
        // run before each case.
        QDir(path).removeRecursively();
        testCase.make(path);
        EXPECT_EQ(RootView::ytdlpQuickCheck(places.paths), testCase.found);
        // A place outside the list never counts.
        EXPECT_FALSE(RootView::ytdlpQuickCheck({places.paths[0]}));
    }
}

TEST(RootView, FinishingSetupCrossFadesToTheDeckForGood) {
    // Flag unset and a path that cannot exist, so the root opens on setup.
    RootFixture fixture(false, {QStringLiteral("/nonexistent/yt-dlp")});
    RootView& root = *fixture.root;
    root.resize(1100, 860);
    root.show();
    // The guarded pointer turns null once the setup view is deleted, which is how the test sees
    // that the fade has finished.
    QPointer<VorlixSetupView> setup = root.setupView();
    ASSERT_NE(setup, nullptr);
    EXPECT_EQ(root.deckView(), nullptr) << "no deck, model or engine while setup shows";
    // Emitting the view's own signal from outside drives the root's handover without going through
    // the setup screens.
    emit setup->setupDone();
    ASSERT_NE(root.deckView(), nullptr);
    EXPECT_TRUE(root.setupDone());
    // Both show during the fade, the deck fading in.
    EXPECT_NE(qobject_cast<QGraphicsOpacityEffect*>(root.deckView()->graphicsEffect()), nullptr);
    // Bounds no pause of a loaded machine reaches, which a fade that never ends always would.
    ASSERT_TRUE(test::waitUntil([&] { return setup.isNull(); }, 20000));
    // The opacity effect is removed once the fade ends, so the deck paints without it.
    EXPECT_EQ(root.deckView()->graphicsEffect(), nullptr);
    EXPECT_TRUE(root.deckView()->isVisible());
    EXPECT_TRUE(test::waitUntil([&] { return root.deckView()->model().isAudioGraphBuilt(); }, 20000));
}

// The opacity a screen shows at during the cross-fade.
double opacityOf(QWidget* screen) {
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(screen->graphicsEffect());
    return effect != nullptr ? effect->opacity() : 1.0;
}

TEST(RootView, SkippingSetupStoresTheFlagAndCrossFadesInFourTenthsOfASecond) {
    auto fixture = std::make_unique<RootFixture>(false, QStringList{QStringLiteral("/nonexistent/yt-dlp")});
    RootView& root = *fixture->root;
    root.resize(1100, 860);
    root.show();
    QPointer<VorlixSetupView> setup = root.setupView();
    ASSERT_NE(setup, nullptr);
    // Advancing the fake clock past the check delay and answering that yt-dlp is absent brings up
    // the not-installed card, which has the skip link.
    fixture->setup.clock->advance(VorlixSetupController::checkDelaySeconds);
    fixture->setup.answer(false);
    auto* card = qobject_cast<SetupNotInstalledCard*>(setup->card());
    ASSERT_NE(card, nullptr);
    QTest::mouseClick(card->skipLink(), Qt::LeftButton);
    EXPECT_EQ(fixture->setup.flagsStored, 1);
    ASSERT_NE(root.deckView(), nullptr);

    // The two fades, moved by hand: the deck's and the setup screen's own.
    QList<QVariantAnimation*> fades;
    for (QWidget* screen : {static_cast<QWidget*>(root.deckView()), static_cast<QWidget*>(setup.data())}) {
        for (auto* animation : screen->findChildren<QVariantAnimation*>(Qt::FindDirectChildrenOnly)) {
            // The two cross-fades are told apart from other animations by their 400 ms length, and
            // only direct children of the two screens are searched.
            if (animation->duration() == 400) {
                fades << animation;
            }
        }
    }
    ASSERT_EQ(fades.size(), 2);
    for (QVariantAnimation* fade : fades) {
        // Halfway through, at 200 of 400 ms, the deck has risen from 0 to 0.5 and the setup screen
        // has fallen from 1 to 0.5.
        fade->setCurrentTime(200);
    }
    EXPECT_NEAR(opacityOf(root.deckView()), 0.5, 0.01);
    EXPECT_NEAR(opacityOf(setup), 0.5, 0.01);
    for (QVariantAnimation* fade : fades) {
        fade->setCurrentTime(400);
    }
    // Deletions queued for later run now, so a deletion requested when the fade finishes takes
    // effect before the check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(setup.isNull()) << "the setup screen is gone once the fade ends";
    EXPECT_EQ(opacityOf(root.deckView()), 1.0);

    // The next start reads the stored flag and opens the deck directly.
    const bool stored = fixture->setup.flagsStored > 0;
    // The first root is destroyed before the second is built, so the two never exist together.
    fixture.reset();
    RootFixture second(stored, {QStringLiteral("/nonexistent/yt-dlp")});
    EXPECT_NE(second.root->deckView(), nullptr);
    EXPECT_EQ(second.root->setupView(), nullptr);
}

// Whatever the window's size, the header and the footer keep their place and controls, and
// the deck's column alone scrolls to every section: sideways only below the deck's width.
TEST(RootView, OnlyTheDecksColumnScrollsWhateverTheWindowsSize) {
    // The first windows on displays of 1366 × 768, 1280 × 720 and 800 × 600, the deck's own
    // size and a larger window.
    for (const QSize size :
         {QSize(1100, 728), QSize(1100, 680), QSize(800, 560), QSize(1100, 950), QSize(1600, 1000)}) {
        SCOPED_TRACE(testing::Message() << size.width() << " × " << size.height());
        RootFixture fixture(true, {});
        RootView& root = *fixture.root;
        VorlixDeckView* deck = root.deckView();
        QSignalSpy appeared(deck, &VorlixDeckView::appeared);
        root.resize(size);
        root.show();
        // The deck's lower sections appear only after its first frame, so every position is
        // checked after this signal.
        ASSERT_TRUE(appeared.wait(20000));
        EXPECT_EQ(root.windowTitle(), QStringLiteral("Vorlix"));
        EXPECT_EQ(root.size(), size) << "the window may be this small";
        EXPECT_EQ(deck->geometry(), root.rect()) << "the deck fills the window";

        QScrollArea* column = deck->sectionColumn();
        // The horizontal bar shows only when the window is narrower than the deck's minimum width.
        EXPECT_EQ(column->horizontalScrollBar()->isVisible(), size.width() < VorlixDeckView::minimumWidth);
        QScrollBar* bar = column->verticalScrollBar();
        ASSERT_TRUE(bar->isVisible());
        const auto inWindow = [&](const QWidget* widget) {
            return QRect(widget->mapTo(&root, QPoint(0, 0)), widget->size());
        };
        const QRect header = inWindow(deck->neonHeader());
        const QRect footer = inWindow(deck->neonFooter());
        EXPECT_EQ(header.top(), 0);
        // QRect::bottom is height minus one, so the footer's last row is the window's last row.
        EXPECT_EQ(footer.bottom(), size.height() - 1);
        // Scrolling the column to its end must leave the header and the footer where they were
        // measured.
        bar->setValue(bar->maximum());
        QCoreApplication::processEvents();
        EXPECT_EQ(inWindow(deck->neonHeader()), header) << "the header stays";
        EXPECT_EQ(inWindow(deck->neonFooter()), footer) << "the footer stays";
        EXPECT_TRUE(root.rect().contains(inWindow(deck->neonHeader()->transportButton()))) << "PLAY";
        EXPECT_TRUE(root.rect().contains(inWindow(deck->neonFooter()->engineBadge()))) << "the engine badge";
        // The last section's foot comes into the column's view.
        const QRect last(deck->sequencerSection()->mapTo(column->viewport(), QPoint(0, 0)),
                         deck->sequencerSection()->size());
        EXPECT_LE(last.bottom(), column->viewport()->height());
        // The sequencer section's bottom must lie within the last 40 pixels of the viewport once
        // the column is scrolled to its end.
        EXPECT_GE(last.bottom(), column->viewport()->height() - 40);
    }
}

TEST(RootView, TheFirstWindowGrowsToTheDeckWhereTheDisplayAllows) {
    const struct {
        QSize minimum;
        QSize available;
        QSize window;
    } cases[] = {
        {{1100, 950}, {1920, 1040}, {1100, 950}},
        {{1100, 950}, {1366, 728}, {1100, 728}},
        {{700, 560}, {1920, 1040}, {1100, 860}},
        {{700, 560}, {1024, 600}, {1024, 600}},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(RootView::initialWindowSize(testCase.minimum, testCase.available), testCase.window);
    }
}

TEST(RootView, TheLightBarIsTallerInDiscoModeAndTheVisualizerWatchesWhileShown) {
    KeyboardVisualizerManager& visualizer = KeyboardVisualizerManager::shared();
    RootFixture fixture(true, {}, &visualizer);
    RootView& root = *fixture.root;
    root.resize(1100, 950);
    auto* lightBar = new QWidget;
    root.setLightBar(lightBar);
    // The bar spans the root's width at the top and passes mouse events through to the controls
    // below it.
    EXPECT_EQ(lightBar->geometry(), QRect(0, 0, 1100, RootView::lightBarHeight));
    EXPECT_TRUE(lightBar->testAttribute(Qt::WA_TransparentForMouseEvents));
    // Setting the flag alone resizes the bar, without any call on the root.
    visualizer.isDiscoMode = true;
    EXPECT_EQ(lightBar->height(), RootView::discoLightBarHeight);
    visualizer.isDiscoMode = false;
    EXPECT_EQ(lightBar->height(), RootView::lightBarHeight);

    // Monitoring follows the root's visibility: it starts on show and stops on hide.
    EXPECT_FALSE(visualizer.isMonitoring());
    root.show();
    EXPECT_TRUE(visualizer.isMonitoring());
    root.hide();
    EXPECT_FALSE(visualizer.isMonitoring());
}

TEST(VorlixApp, PrefersX11AndOtherwiseLeavesTheChoiceToQt) {
    const struct {
        const char* chosen;
        const char* display;
        const char* wayland;
        const char* platform;
    } cases[] = {
        {"", ":0", "", "xcb"},
        {"", ":0", "wayland-0", "xcb;wayland"},
        {"", "", "wayland-0", ""},
        {"", "", "", ""},
        {"offscreen", ":0", "", "offscreen"},
        {"wayland", ":0", "wayland-0", "wayland"},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(VorlixApp::preferredPlatform(testCase.chosen, testCase.display, testCase.wayland),
                  QByteArray(testCase.platform));
    }
    // The app quits once its last window is closed.
    EXPECT_TRUE(AppDelegate().applicationShouldTerminateAfterLastWindowClosed());
}

} // namespace
} // namespace vorlix
