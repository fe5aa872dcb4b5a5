// The import section: its blocks as the library and the downloader change, one row per track
// that stays the same row, the import volume, and each row's controls driving its track.
#include "Vorlix/deck/DeckFixture.h"
#include "Vorlix/kit/GlowEffect.h"
#include "Vorlix/support/DeskPlayback.h"
#include "Vorlix/support/ManualAnimationDriver.h"

#include "Vorlix/deck/ImportPanel.h"
#include "Vorlix/deck/LinearProgressBar.h"
#include "Vorlix/deck/TrackRowView.h"
#include "Vorlix/deck/TrackSeekBar.h"
#include "Vorlix/deck/YouTubeDownloaderCard.h"
#include "Vorlix/deck/YtDlpInstallGuide.h"
#include "Vorlix/kit/Color.h"
#include "Vorlix/kit/FadingPicture.h"
#include "Vorlix/kit/GlassPanel.h"
#include "Vorlix/kit/GlowEffect.h"
#include "Vorlix/kit/LabelButton.h"
#include "Vorlix/kit/NumberFormat.h"
#include "Vorlix/kit/SymbolView.h"
#include "Vorlix/kit/TextLabel.h"
#include "Vorlix/kit/TintedSlider.h"
#include "Vorlix/library/YtDlpLocator.h"
#include "audio/nodes/PlayerNode.h"
#include "common/MainThread.h"

#include <QCoreApplication>
#include <QFile>
#include <QMouseEvent>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>

namespace vorlix {
namespace {

using test::DeckFixture;

// The deck's import section holds the panel as its content; the cast is unchecked, so every test
// here assumes that content is an ImportPanel.
ImportPanel* importPanel(DeckFixture& fixture) {
    return static_cast<ImportPanel*>(fixture.deck->importSection()->content());
}

// A shell script that counts as yt-dlp for the resolver.
QString makePanelTool(const QTemporaryDir& folder) {
    // The script is named yt-dlp so that its path can go straight into the search paths; the
    // folder must outlive the fixture that searches it.
    const QString path = folder.filePath(QStringLiteral("yt-dlp"));
    EXPECT_TRUE(test::writeExecutable(path));
    return path;
}

// A mouse event at `x` (the bar's middle height): a press or release of the left button, or a
// move with it held (or, with `held` false, without any button).
void sendPanelMouse(QWidget* widget, QEvent::Type type, qreal x, bool held = true) {
    // Events land at the widget's vertical middle, and the global position is mapped from the same
    // local point so both agree.
    const QPointF local(x, widget->height() / 2.0);
    // A move names no button of its own, only the buttons held; a press or release names the left
    // one as the button that changed.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    // Nothing is held after a release or when `held` is false, so a move with `held` false is a
    // plain hover, as the seek test uses it.
    const Qt::MouseButtons buttons =
        type == QEvent::MouseButtonRelease || !held ? Qt::MouseButtons() : Qt::MouseButtons(Qt::LeftButton);
    QMouseEvent event(type, local, widget->mapToGlobal(local), button, buttons, Qt::NoModifier);
    // sendEvent delivers at once, so the model already shows the seek when this returns and the
    // caller can check positions straight after.
    QCoreApplication::sendEvent(widget, &event);
}

// Gaps between the panel's blocks, top to bottom, of those that show.
QList<int> gapsBetween(const QList<QWidget*>& blocks) {
    // QRect's bottom is top plus height minus one, so a block ending at pixel 39 and the next
    // starting at 56 give 56 - 39 - 1 = 16 pixels between.
    QList<int> gaps;
    const QWidget* above = nullptr;
    for (const QWidget* block : blocks) {
        // A hidden block is skipped without becoming `above`, so the next gap is measured from the
        // last block that shows.
        if (block->isHidden()) {
            continue;
        }
        if (above != nullptr) {
            gaps << block->geometry().top() - above->geometry().bottom() - 1;
        }
        above = block;
    }
    return gaps;
}

TEST(ImportPanel, ItsBlocksFollowTheLibraryTheDownloadAndTheTool) {
    struct Case {
        const char* name;
        bool tool;
        int tracks;
        bool downloading;
        bool listShows;
        bool guideShows;
    };
    // Each row gives whether yt-dlp is found, how many tracks, whether a download runs, and
    // whether the list and the guide should show.
    const Case cases[] = {
        {"no tracks", true, 0, false, false, false},
        {"tracks", true, 2, false, true, false},
        {"a download under way", true, 1, true, true, false},
        {"yt-dlp missing", false, 1, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder and fixture per case keeps one case's tracks and tool out of the next;
        // the "none" path is never created, so the resolver finds nothing there.
        QTemporaryDir tools;
        const QString tool = makePanelTool(tools);
        DeckFixture fixture([&](VorlixViewModel::Environment& environment) {
            environment.ytDlpSearchPaths = {c.tool ? tool : tools.filePath(QStringLiteral("none"))};
        });
        fixture.show();
        VorlixViewModel& model = fixture.model();
        for (int index = 0; index < c.tracks; ++index) {
            test::addLibraryTrack(model, QStringLiteral("/music/track%1.wav").arg(index));
        }
        // Progress and status are set in every case: only `isDownloading` may decide whether the
        // bar and status line show.
        model.isDownloading = c.downloading;
        model.downloadStatus = QStringLiteral("⬇️ Downloading: 45%");
        model.downloadProgress = 0.5;
        // Lets queued updates reach the widgets before their visibility is read.
        QCoreApplication::processEvents();
        ImportPanel* panel = importPanel(fixture);
        YouTubeDownloaderCard* card = panel->downloaderCard();
        // isVisible is true only for a widget whose window is shown, which is why the fixture is
        // shown first.
        EXPECT_EQ(panel->trackList()->isVisible(), c.listShows);
        EXPECT_EQ(panel->trackRows().size(), c.tracks);
        EXPECT_EQ(card->downloader()->isVisible(), !c.guideShows);
        // The guide may not exist at all while the tool is found, so it is tested for null before
        // asking whether it shows.
        EXPECT_EQ(card->guide() != nullptr && card->guide()->isVisible(), c.guideShows);
        EXPECT_EQ(card->badgeText()->text(),
                  c.tool ? QStringLiteral("yt-dlp installed") : QStringLiteral("yt-dlp not installed"));
        EXPECT_EQ(card->progressBar()->isVisible(), c.downloading && !c.guideShows);
        EXPECT_EQ(card->statusLine()->isVisible(), c.downloading && !c.guideShows);
        // ADD AUDIO never disables itself.
        EXPECT_TRUE(panel->addAudioButton()->isEnabled());
        // One 16-pixel gap between the blocks that show; an empty list takes none.
        const QList<int> gaps = gapsBetween(
            {panel->addAudioButton()->parentWidget(), card, panel->trackList(), panel->importVolumeBlock()});
        // Four blocks give three gaps when the list shows; with it hidden the three left give two,
        // each ImportPanel::blockSpacing.
        EXPECT_EQ(gaps, QList<int>(c.listShows ? 3 : 2, ImportPanel::blockSpacing));
    }
}

TEST(ImportPanel, EachTrackKeepsItsOneRowWhileTheLibraryChanges) {
    DeckFixture fixture;
    fixture.show();
    VorlixViewModel& model = fixture.model();
    ImportPanel* panel = importPanel(fixture);
    const QUuid first = test::addLibraryTrack(model, QStringLiteral("/music/a/Song.wav"));
    const QUuid second = test::addLibraryTrack(model, QStringLiteral("/music/b/Song.wav"));
    ASSERT_EQ(panel->trackRows().size(), 2) << "two tracks of one name are two rows";
    // QPointer turns null when its row is deleted, which is how the test tells a kept row from one
    // made again.
    QPointer<TrackRowView> firstRow = panel->trackRow(first);
    QPointer<TrackRowView> secondRow = panel->trackRow(second);
    EXPECT_EQ(panel->trackRows(), (QList<TrackRowView*>{firstRow, secondRow}));
    // Visibility is asked relative to the row itself, so the answer does not depend on whether the
    // row is scrolled into view.
    EXPECT_FALSE(firstRow->waveformMark()->isVisibleTo(firstRow));

    // A new name and a waveform arrive: the same row shows them.
    model.importedTracks.mutate([](QList<VorlImportedTrack>& tracks) {
        tracks[0].name = QStringLiteral("Renamed");
        tracks[0].waveformData = QList<float>(200, 0.5f);
    });
    EXPECT_EQ(panel->trackRow(first), firstRow);
    EXPECT_EQ(firstRow->nameLabel()->text(), QStringLiteral("Renamed"));
    EXPECT_TRUE(firstRow->waveformMark()->isVisibleTo(firstRow));

    // A download landing and a removal leave the other rows alone; the order follows the list.
    const QUuid third = test::addLibraryTrack(model, QStringLiteral("/music/c.wav"));
    EXPECT_EQ(panel->trackRow(first), firstRow);
    EXPECT_EQ(panel->trackRow(second), secondRow);
    // The row is gone right after removeImport, with no turn of the event loop between.
    model.removeImport(first);
    EXPECT_TRUE(firstRow.isNull());
    EXPECT_EQ(panel->trackRow(second), secondRow);
    // The list is now second, third; swapping makes it third, second, and the rows must follow.
    model.importedTracks.mutate([](QList<VorlImportedTrack>& tracks) { tracks.swapItemsAt(0, 1); });
    EXPECT_EQ(panel->trackRows(), (QList<TrackRowView*>{panel->trackRow(third), secondRow}));
    model.removeImport(second);
    model.removeImport(third);
    // Lets the panel settle before asking whether the emptied list has hidden itself.
    QCoreApplication::processEvents();
    EXPECT_FALSE(panel->trackList()->isVisible());
    EXPECT_TRUE(panel->trackRows().isEmpty());
}

// The rows follow the library's order, each track with its one row, never made again; with
// `complete` (the event loop settled) every track has its row, shown, else those still to come
// are only missing.
void expectRowsFollowTheLibrary(ImportPanel& panel, const VorlixViewModel& model,
                                QHash<QUuid, TrackRowView*>& rowOf, bool complete) {
    // When not complete, tracks still without a row drop out of the expected order instead of
    // counting as missing.
    QList<QUuid> expected;
    for (const VorlImportedTrack& track : model.importedTracks.get()) {
        if (complete || panel.trackRow(track.id) != nullptr) {
            expected << track.id;
        }
    }
    QList<QUuid> shown;
    for (TrackRowView* row : panel.trackRows()) {
        shown << row->track().id;
        EXPECT_EQ(panel.trackRow(row->track().id), row);
        // Only a complete check requires every row to show; rows in the middle of being made are
        // not held to it.
        EXPECT_TRUE(!complete || row->isVisibleTo(&panel));
        // value(id, row) yields the row itself for an id seen for the first time, so only a
        // second, different row for the same id fails.
        EXPECT_EQ(rowOf.value(row->track().id, row), row) << "a track's row was made again";
        rowOf.insert(row->track().id, row);
    }
    EXPECT_EQ(shown, expected);
}

// A library of several pages: however it changes, the rows follow its order, each track keeps
// its one row, and rows made a few at a time all come.
TEST(ImportPanel, ALongLibraryKeepsItsRowsInItsOrder) {
    DeckFixture fixture;
    fixture.show();
    VorlixViewModel& model = fixture.model();
    ImportPanel* panel = importPanel(fixture);
    int made = 0;
    // Each call numbers its path afresh, so every track made here has a file path of its own.
    const auto fresh = [&made] {
        return VorlImportedTrack(QStringLiteral("/music/track%1.wav").arg(made++));
    };
    using Tracks = QList<VorlImportedTrack>;
    struct Change {
        const char* what;
        std::function<void(Tracks&)> apply;
    };
    const Change changes[] = {
        {"seventy arrive at once",
         [&](Tracks& tracks) {
             // Seventy tracks in one change make the panel build its rows over several turns.
             for (int index = 0; index < 70; ++index) {
                 tracks.append(fresh());
             }
         }},
        {"the first page's tracks go", [](Tracks& tracks) { tracks.remove(0, ImportPanel::rowsPerPage); }},
        {"every third goes",
         [](Tracks& tracks) {
             // Walking from the back keeps the indices still to visit valid; with seven tracks it
             // removes indices 6, 3 and 0.
             for (qsizetype index = tracks.size() - 1; index >= 0; index -= 3) {
                 tracks.removeAt(index);
             }
         }},
        {"the last moves to the front", [](Tracks& tracks) { tracks.move(tracks.size() - 1, 0); }},
        {"thirty arrive in the middle",
         [&](Tracks& tracks) {
             for (int index = 0; index < 30; ++index) {
                 // Each insert goes at the current middle, which moves as the list grows.
                 tracks.insert(tracks.size() / 2, fresh());
             }
         }},
        {"the order turns round", [](Tracks& tracks) { std::reverse(tracks.begin(), tracks.end()); }},
    };
    // Shared across every change, so a row made again in any later step is caught against the one
    // seen first.
    QHash<QUuid, TrackRowView*> rowOf;
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        model.importedTracks.mutate(change.apply);
        // Lets every batch of rows come before the complete check.
        test::settleEventLoop();
        expectRowsFollowTheLibrary(*panel, model, rowOf, true);
    }
}

// Rows of a long library come a batch each time the event loop's timers have their turn:
// changes posted to the main thread in the meantime (waveform summaries arriving) make none,
// so they never run back to back with batches of rows. Whatever the library does while rows are
// still to come, those shown follow its order, and in the end every track has its row.
TEST(ImportPanel, RowsStillToComeKeepTheLibrarysOrderWhileItChanges) {
    DeckFixture fixture;
    fixture.show();
    VorlixViewModel& model = fixture.model();
    ImportPanel* panel = importPanel(fixture);
    using Tracks = QList<VorlImportedTrack>;
    int made = 0;
    const auto fresh = [&made] {
        return VorlImportedTrack(QStringLiteral("/music/track%1.wav").arg(made++));
    };
    const auto summary = QList<float>(200, 0.5f);
    // Four hundred tracks arrive in one change, far more than one turn makes rows for.
    model.importedTracks.mutate([&](Tracks& tracks) {
        for (int index = 0; index < 400; ++index) {
            tracks.append(fresh());
        }
    });
    // Straight after the change only the first batch exists.
    EXPECT_EQ(panel->trackRows().size(), ImportPanel::rowsMadePerTurn);
    for (int index = 0; index < 10; ++index) {
        // Each posted change gives a waveform to one of tracks 0, 30, ... 270, some with rows and
        // some still without.
        postToMainThread([&model, &summary, index] {
            model.importedTracks.mutate([&](Tracks& tracks) { tracks[index * 30].waveformData = summary; });
        });
    }
    // sendPostedEvents runs the posted changes but gives timers no turn, so a row count still at
    // one batch shows those changes made no rows.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(panel->trackRows().size(), ImportPanel::rowsMadePerTurn)
        << "changes posted to the main thread made rows with no turn for its timers between";
    QHash<QUuid, TrackRowView*> rowOf;
    expectRowsFollowTheLibrary(*panel, model, rowOf, false);

    // Wraps a mutation as a call without arguments; `apply` is moved into the lambda so it
    // outlives the argument it came in.
    const auto change = [&model](std::function<void(Tracks&)> apply) {
        return [&model, apply = std::move(apply)] { model.importedTracks.mutate(apply); };
    };
    struct Change {
        const char* what;
        std::function<void()> apply;
    };
    const Change changes[] = {
        {"a track whose row is still to come goes", change([](Tracks& tracks) { tracks.removeLast(); })},
        {"a track with its row goes", change([](Tracks& tracks) { tracks.removeFirst(); })},
        {"the remove button of a row is pressed", [&] { panel->trackRows().at(2)->removeButton()->click(); }},
        {"a track whose row is still to come moves to the front",
         change([](Tracks& tracks) { tracks.move(tracks.size() - 1, 0); })},
        {"a track with its row moves among those still to come",
         change([](Tracks& tracks) { tracks.move(1, tracks.size() - 10); })},
        {"tracks arrive among the rows made", change([&](Tracks& tracks) {
             for (int index = 0; index < 5; ++index) {
                 tracks.insert(3, fresh());
             }
         })},
        {"a summary arrives for a track whose row is still to come",
         change([&](Tracks& tracks) { tracks.last().waveformData = summary; })},
        {"the order turns round", change([](Tracks& tracks) { std::reverse(tracks.begin(), tracks.end()); })},
    };
    for (const Change& step : changes) {
        SCOPED_TRACE(step.what);
        // Each step must happen while rows are still to come, otherwise it would test only the
        // complete case.
        ASSERT_LT(panel->trackRows().size(), model.importedTracks->size())
            << "every row came before the change";
        step.apply();
        // Checked right after the change and again after one turn, in which a further batch of
        // rows may come.
        expectRowsFollowTheLibrary(*panel, model, rowOf, false);
        QCoreApplication::processEvents();
        expectRowsFollowTheLibrary(*panel, model, rowOf, false);
    }
    // Rows come a batch a turn; under the sanitizers on a busy machine all of them take seconds.
    EXPECT_TRUE(
        test::waitUntil([&] { return panel->trackRows().size() == model.importedTracks->size(); }, 60000));
    test::settleEventLoop();
    expectRowsFollowTheLibrary(*panel, model, rowOf, true);
}

// A library longer than the window makes the section taller than anything on screen: its card
// keeps no picture, which would be made again at every change of the section's size.
TEST(ImportPanel, ASectionTallerThanTheWindowKeepsNoPictureOfItsCard) {
    DeckFixture fixture;
    fixture.show();
    VorlixViewModel& model = fixture.model();
    for (int index = 0; index < 40; ++index) {
        test::addLibraryTrack(model, QStringLiteral("/music/track%1.wav").arg(index));
    }
    // Rows come over several turns and painting may decide what the card keeps, so the loop
    // settles, the deck paints, and it settles again.
    test::settleEventLoop();
    fixture.deck->repaint();
    test::settleEventLoop();
    ASSERT_EQ(importPanel(fixture)->trackRows().size(), 40);
    // Without a section taller than the deck the expectation below would test nothing.
    ASSERT_GT(fixture.deck->importSection()->height(), fixture.deck->height());
    EXPECT_FALSE(fixture.deck->importSection()->keepsPicture());
}

// Names come from files anyone can name: one that holds a right-to-left override reads as the
// characters it is made of, while the track and its file keep their names.
TEST(TrackRow, ANameShowsWithoutInvisibleFormatCharacters) {
    DeckFixture fixture;
    // The name is the file name without its extension, U+202E kept in it, as the next line
    // asserts.
    const VorlImportedTrack track(QStringLiteral("/music/\u202E3pm.exe.mp3"));
    ASSERT_EQ(track.name, QStringLiteral("\u202E3pm.exe"));
    TrackRowView row(track, fixture.model());
    row.resize(600, 80);
    // Laid out at 400 pixels the name is one line with the override dropped.
    EXPECT_EQ(row.nameLabel()->linesForWidth(400), QStringList{QStringLiteral("3pm.exe")});
    // Only what is drawn changes; the track's name and url keep the override.
    EXPECT_EQ(row.track().name, track.name);
    EXPECT_EQ(row.track().url, QStringLiteral("/music/\u202E3pm.exe.mp3"));
}

TEST(ImportPanel, TheImportVolumeTruncatesAndTheSliderStepsByAHundredth) {
    DeckFixture fixture;
    fixture.show();
    VorlixViewModel& model = fixture.model();
    ImportPanel* panel = importPanel(fixture);
    // The import volume starts at 85%.
    EXPECT_EQ(panel->importVolumeReadout()->text(), QStringLiteral("85%"));
    // The readout truncates: 0.875 gives 87, not 88, and 0.29 times 100 is just below 29 in double
    // arithmetic, so it reads 28.
    const std::pair<double, const char*> readouts[] = {
        {0.875, "87%"}, {0.29, "28%"}, {1.0, "100%"}, {0.0, "0%"}, {0.85, "85%"}};
    for (const auto& [level, text] : readouts) {
        model.importVolume = level;
        EXPECT_EQ(panel->importVolumeReadout()->text(), QString::fromLatin1(text)) << level;
        // The slider takes the model's level exactly, with no rounding on the way in.
        EXPECT_EQ(panel->importVolumeSlider()->value(), level);
    }
    TintedSlider* slider = panel->importVolumeSlider();
    // The knob's centre travels from half its diameter to the width minus half, so a fraction f
    // lies at knob/2 + f * (width - knob); at width 200 and knob 20, 0.333 gives 69.
    const int x = static_cast<int>(TintedSlider::knobDiameter / 2.0 +
                                   0.333 * (slider->width() - TintedSlider::knobDiameter));
    QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(x, slider->height() / 2));
    const double written = model.importVolume;
    // What a click writes is a whole hundredth, within floating-point noise.
    EXPECT_NEAR(written * 100.0, std::round(written * 100.0), 1e-9) << written;
    // The tolerance allows for the pixel the click position was truncated to.
    EXPECT_NEAR(written, 0.33, 0.011);
    EXPECT_EQ(panel->importVolumeReadout()->text(), NumberFormat::wholePercent(written));
}

TEST(ImportPanel, AddAudioAsksForFilesEveryTimeEvenDuringADownload) {
    int asked = 0;
    DeckFixture fixture([&](VorlixViewModel::Environment& environment) {
        // The picker is replaced by a counter that never calls back, so no file is ever added.
        environment.pickAudioFiles = [&](QObject*, std::function<void(QStringList)>) { ++asked; };
    });
    fixture.show();
    ImportPanel* panel = importPanel(fixture);
    QTest::mouseClick(panel->addAudioButton(), Qt::LeftButton);
    // A download starts between the two clicks; the second must still ask.
    fixture.model().isDownloading = true;
    ASSERT_TRUE(panel->addAudioButton()->isEnabled());
    QTest::mouseClick(panel->addAudioButton(), Qt::LeftButton);
    EXPECT_EQ(asked, 2);
}

TEST(TrackRow, FormatTimeGivesMinutesAndSecondsAndATextForAnything) {
    // 59.9 truncates to 0:59, 3725 stays 62:05 without hours, a negative time reads 0:00, and NaN,
    // infinities and 1e300 read -:--.
    const std::pair<double, const char*> cases[] = {
        {0.0, "0:00"},
        {59.9, "0:59"},
        {61.0, "1:01"},
        {3725.0, "62:05"},
        {-0.5, "0:00"},
        {std::numeric_limits<double>::quiet_NaN(), "-:--"},
        {std::numeric_limits<double>::infinity(), "-:--"},
        {-std::numeric_limits<double>::infinity(), "-:--"},
        {1e300, "-:--"},
    };
    for (const auto& [seconds, text] : cases) {
        EXPECT_EQ(TrackRowView::formatTime(seconds), QString::fromLatin1(text)) << seconds;
    }
}

TEST(TrackRow, TheSeekBarAsksForAFractionWithinTheBar) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The fraction is x over width clamped to 0..1, so 50 of 200 gives 0.25; a zero, negative or
    // NaN width, or a NaN x, gives 0.
    const std::tuple<double, double, double> cases[] = {
        {0, 200, 0.0}, {50, 200, 0.25}, {200, 200, 1.0}, {-30, 200, 0.0}, {260, 200, 1.0},
        {10, 0, 0.0},  {10, -5, 0.0},   {nan, 200, 0.0}, {10, nan, 0.0},
    };
    for (const auto& [x, width, fraction] : cases) {
        EXPECT_EQ(TrackSeekBar::fractionAt(x, width), fraction) << x << " of " << width;
    }
}

class TrackRowControls : public ::testing::Test {
  protected:
    // The fixture is made before the tone file exists; the track is added in the body, once every
    // member is built.
    TrackRowControls() {
        fixture.show();
        tone = files.filePath(QStringLiteral("tone.wav"));
        EXPECT_TRUE(test::writeWav(tone, test::makeTones({220.0}, 0.5f), test::WavSampleFormat::Float32));
        id = test::addLibraryTrack(model(), tone);
        // Held as a QPointer so the removal test can see the row deleted.
        row = importPanel(fixture)->trackRow(id);
        // Made last, once the row exists, so the tests step the row's motions by hand.
        animations =
            std::make_unique<test::ManualAnimationDriver>(test::ManualAnimationDriver::KeepRunning{});
    }
    VorlixViewModel& model() { return fixture.model(); }
    void clickPlay() { QTest::mouseClick(row->playButton(), Qt::LeftButton); }
    // Lets the row's motions come to rest.
    void settle() { animations->advanceBy(1000); }

    DeckFixture fixture;
    QTemporaryDir files;
    QString tone;
    QUuid id;
    QPointer<TrackRowView> row;
    std::unique_ptr<test::ManualAnimationDriver> animations;
};

TEST_F(TrackRowControls, PlayPauseVolumeSeekAndRemoveDriveTheirTrack) {
    ASSERT_NE(row, nullptr);
    // Never played: idle look, and the seek bar moves nothing.
    EXPECT_EQ(row->state(), TrackRowView::State::idle);
    EXPECT_EQ(row->positionLabel()->text(), QStringLiteral("0:00"));
    EXPECT_EQ(row->durationLabel()->text(), QStringLiteral("0:00"));
    EXPECT_EQ(row->nameLabel()->colour(), Color::named(NamedColor::white));
    EXPECT_FALSE(row->volumeGroup()->isVisible());
    EXPECT_EQ(row->seekBar()->opacity(), 0.3);
    EXPECT_EQ(row->playButton()->look().symbol, QStringLiteral("play.fill"));
    // An idle track takes no position from a click on its seek bar.
    QTest::mouseClick(row->seekBar(), Qt::LeftButton, {}, QPoint(row->seekBar()->width() / 2, 6));
    EXPECT_FALSE(model().trackPositions->contains(id));

    clickPlay();
    // Playback starts on a later turn, so the test waits for the model to list the track.
    ASSERT_TRUE(test::waitUntil([&] { return model().playingTrackIds->contains(id); }));
    // The state is read only after the row's motions come to rest.
    settle();
    EXPECT_EQ(row->state(), TrackRowView::State::playing);
    EXPECT_EQ(row->playButton()->look().symbol, QStringLiteral("pause.fill"));
    EXPECT_EQ(row->nameLabel()->colour(), Color::named(NamedColor::cyan));
    EXPECT_TRUE(row->volumeGroup()->isVisible());
    EXPECT_EQ(row->seekBar()->opacity(), 1.0);
    EXPECT_EQ(row->volumeSlider()->value(), TrackRowView::defaultVolume);
    EXPECT_EQ(row->durationLabel()->text(), QStringLiteral("0:01"));

    // The volume slider stores a volume for this track alone.
    TintedSlider* volume = row->volumeSlider();
    const int x = static_cast<int>(TintedSlider::knobDiameter / 2.0 +
                                   0.25 * (volume->width() - TintedSlider::knobDiameter));
    // A click at a quarter of the slider's travel, placed as in the import volume test.
    QTest::mouseClick(volume, Qt::LeftButton, {}, QPoint(x, volume->height() / 2));
    ASSERT_TRUE(model().trackVolumes->contains(id));
    EXPECT_NEAR(model().trackVolumes->value(id), 0.25, 0.02);
    // The track's player gets the stored volume, narrowed to float.
    EXPECT_EQ(model().trackPlayer(id)->volume(), static_cast<float>(model().trackVolumes->value(id)));

    // A press seeks, a drag follows and clamps at both ends.
    TrackSeekBar* bar = row->seekBar();
    const double duration = model().trackDurations->value(id);
    ASSERT_GT(duration, 0.0);
    // A press at a quarter of the width seeks to exactly a quarter of the duration.
    sendPanelMouse(bar, QEvent::MouseButtonPress, bar->width() / 4.0);
    EXPECT_DOUBLE_EQ(model().trackPositions->value(id), 0.25 * duration);
    // A drag past the right end clamps to the duration, and the bar shows full progress.
    sendPanelMouse(bar, QEvent::MouseMove, bar->width() + 40.0);
    EXPECT_DOUBLE_EQ(model().trackPositions->value(id), duration);
    EXPECT_DOUBLE_EQ(bar->progress(), 1.0);
    sendPanelMouse(bar, QEvent::MouseMove, -25.0);
    EXPECT_DOUBLE_EQ(model().trackPositions->value(id), 0.0);
    sendPanelMouse(bar, QEvent::MouseButtonRelease, -25.0);
    // After the release a move with no button held leaves the position where the drag left it.
    sendPanelMouse(bar, QEvent::MouseMove, bar->width() / 2.0, false); // no button: no seek
    EXPECT_DOUBLE_EQ(model().trackPositions->value(id), 0.0);
    EXPECT_TRUE(model().playingTrackIds->contains(id));

    // A second click pauses; a paused track keeps its volume controls and cyan position label.
    clickPlay();
    EXPECT_TRUE(model().pausedTrackIds->contains(id));
    EXPECT_EQ(row->state(), TrackRowView::State::paused);
    EXPECT_EQ(row->playButton()->look().symbol, QStringLiteral("play.fill"));
    EXPECT_TRUE(row->volumeGroup()->isVisible());
    EXPECT_EQ(row->positionLabel()->colour(), Color::named(NamedColor::cyan));

    // Removing a playing track stops it before it leaves: nothing of it is heard after.
    clickPlay();
    ASSERT_TRUE(model().playingTrackIds->contains(id));
    // Taken before the removal, while the model still hands it out; afterwards trackPlayer returns
    // null.
    const auto player = model().trackPlayer(id);
    // Kept to compare with the fading picture, which takes the row's full height.
    const int fullHeight = row->height();
    QTest::mouseClick(row->removeButton(), Qt::LeftButton);
    // The track and its row go at once; a picture of the row fades out in its place over 0.2 s,
    // then goes too and the list closes up.
    ImportPanel* panel = importPanel(fixture);
    EXPECT_EQ(panel->trackRow(id), nullptr);
    EXPECT_TRUE(panel->trackRows().isEmpty());
    EXPECT_EQ(panel->leavingRowCount(), 1);
    // The row itself goes as soon as the event loop turns (its own button was still at work).
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(row.isNull());
    const QPointer<FadingPicture> fading = panel->trackList()->findChild<FadingPicture*>();
    ASSERT_FALSE(fading.isNull());
    EXPECT_EQ(fading->height(), fullHeight);
    // 100 ms into the 0.2 s fade the picture is about half faded.
    animations->advanceBy(100);
    ASSERT_FALSE(fading.isNull());
    EXPECT_GT(fading->opacity(), 0.25);
    EXPECT_LT(fading->opacity(), 0.75);
    // By 300 ms the fade is over and the picture deleted.
    animations->advanceBy(200);
    EXPECT_TRUE(fading.isNull());
    EXPECT_EQ(panel->leavingRowCount(), 0);
    EXPECT_FALSE(panel->trackList()->isVisible());
    EXPECT_TRUE(model().importedTracks->isEmpty());
    EXPECT_FALSE(model().playingTrackIds->contains(id));
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(model().trackPlayer(id), nullptr);
    // Renders 8192 frames and measures 220 Hz over the second half only.
    const audio::AudioBuffer after = fixture.desk.render(8192);
    EXPECT_LT(test::toneAmplitude(after.channel(0) + 4096, 4096, 220.0), 1e-3);
}

TEST_F(TrackRowControls, ARowShowsWhatTheModelKeepsForItsTrackInIdleColoursAfterAStop) {
    clickPlay();
    ASSERT_TRUE(test::waitUntil([&] { return model().playingTrackIds->contains(id); }));
    // After the stop the durations and positions are written straight into the model, and the row
    // must show them.
    model().stopAllTracks();
    model().trackDurations.mutate([&](QHash<QUuid, double>& durations) { durations[id] = 3725.0; });
    model().trackPositions.mutate([&](QHash<QUuid, double>& positions) { positions[id] = 61.5; });
    settle();
    EXPECT_EQ(row->state(), TrackRowView::State::idle);
    // 61.5 seconds reads 1:01 and 3725 reads 62:05.
    EXPECT_EQ(row->positionLabel()->text(), QStringLiteral("1:01"));
    EXPECT_EQ(row->durationLabel()->text(), QStringLiteral("62:05"));
    EXPECT_EQ(row->positionLabel()->colour(), Color::named(NamedColor::gray));
    // The bar shows 61.5 / 3725, about 0.0165, of its length.
    EXPECT_DOUBLE_EQ(row->seekBar()->progress(), 61.5 / 3725.0);
    EXPECT_FALSE(row->volumeGroup()->isVisible());
}

TEST_F(TrackRowControls, HoveringTheSeekBarGrowsTheKnobAndBringsOutTheRemoveButton) {
    const QColor faint = row->removeButton()->look().foreground;
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    // The enter event goes straight to the seek bar, without moving a real pointer.
    QCoreApplication::sendEvent(row->seekBar(), &enter);
    EXPECT_TRUE(row->seekBar()->isHovering());
    // Hover raises the remove button's alpha from about 0.35 to about 0.7.
    EXPECT_NEAR(row->removeButton()->look().foreground.alphaF(), 0.7, 0.01);
    EXPECT_NEAR(faint.alphaF(), 0.35, 0.01);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(row->seekBar(), &leave);
    EXPECT_FALSE(row->seekBar()->isHovering());
    // Leaving restores exactly the colour from before the hover.
    EXPECT_EQ(row->removeButton()->look().foreground, faint);
}

} // namespace
} // namespace vorlix
