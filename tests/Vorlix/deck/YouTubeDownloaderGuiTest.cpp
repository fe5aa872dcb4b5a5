// The import panel's YouTube downloader: its states, a real download through the fake
// yt-dlp, the failure message that stays, the kept answer to "is yt-dlp installed", the
// earlier card that no panel shows, and the installation guide's copy rows.
#include "Vorlix/deck/DeckFixture.h"
#include "Vorlix/deck/FakeYtDlp.h"
#include "support/TestSupport.h"

#include "Vorlix/deck/ColorDot.h"
#include "Vorlix/deck/CopyCommandRow.h"
#include "Vorlix/deck/ImportPanel.h"
#include "Vorlix/deck/LegacyYouTubeDownloaderCard.h"
#include "Vorlix/deck/LinearProgressBar.h"
#include "Vorlix/deck/TrackRowView.h"
#include "Vorlix/deck/YouTubeDownloaderCard.h"
#include "Vorlix/deck/YouTubeLinkRow.h"
#include "Vorlix/deck/YtDlpInstallGuide.h"
#include "Vorlix/deck/YtDlpPresence.h"
#include "Vorlix/kit/ActivitySpinner.h"
#include "Vorlix/kit/Color.h"
#include "Vorlix/kit/GlassPanel.h"
#include "Vorlix/kit/LabelButton.h"
#include "Vorlix/kit/TextLabel.h"
#include "Vorlix/library/YtDlpInstaller.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace vorlix {
namespace {

using test::DeckFixture;
using test::FakeYtDlp;

YouTubeDownloaderCard* cardOf(DeckFixture& fixture) {
    // The static cast takes the import section's content to be an `ImportPanel`, with no check.
    return static_cast<ImportPanel*>(fixture.deck->importSection()->content())->downloaderCard();
}

TEST(YouTubeDownloaderCard, ItsStatesFollowTheToolTheDownloadAndTheLink) {
    const QString invalid = QStringLiteral("https://example.com/watch?v=ok");
    for (const bool tool : {true, false}) {
        QTemporaryDir folder;
        const QString place = folder.filePath(QStringLiteral("yt-dlp"));
        // The executable is only written when `tool` is true. Otherwise the single search path
        // names a file that never exists, and the guide takes the downloader's place.
        ASSERT_TRUE(!tool || test::writeExecutable(place));
        DeckFixture fixture(
            [&](VorlixViewModel::Environment& environment) { environment.ytDlpSearchPaths = {place}; });
        fixture.show();
        VorlixViewModel& model = fixture.model();
        YouTubeDownloaderCard* card = cardOf(fixture);
        YouTubeLinkRow* row = card->linkRow();
        EXPECT_EQ(row->field()->placeholderText(), QStringLiteral("Paste YouTube URL here..."));
        EXPECT_EQ(card->badgeDot()->colour(), Color::named(tool ? NamedColor::green : NamedColor::orange));
        for (const bool downloading : {false, true}) {
            // Each link is tried idle and while downloading. The links are: an empty one, a valid
            // watch link from the fake tool, a link to another site, and blanks only.
            for (const QString& link : {QString(), FakeYtDlp::watch("ok"), invalid, QStringLiteral("   ")}) {
                SCOPED_TRACE(::testing::Message() << "tool " << tool << ", downloading " << downloading
                                                  << ", link '" << link.toStdString() << "'");
                model.isDownloading = downloading;
                model.youtubeURL = link;
                model.downloadStatus = downloading ? QStringLiteral("⬇️ Downloading: 39%") : QString();
                // Lets the card apply the model changes before it is read.
                QCoreApplication::processEvents();
                EXPECT_EQ(card->downloader()->isVisible(), tool);
                // `guide()` may be null, so it is checked before `isVisible`.
                EXPECT_EQ(card->guide() != nullptr && card->guide()->isVisible(), !tool);
                if (!tool) {
                    // Without the tool the downloader is hidden, so its widgets are not checked.
                    continue;
                }
                EXPECT_EQ(row->field()->text(), link);
                EXPECT_EQ(row->field()->isEnabled(), !downloading);
                // Blanks count as text: the model refuses them when clicked.
                EXPECT_EQ(row->downloadButton()->isEnabled(), !downloading && !link.isEmpty());
                EXPECT_EQ(row->downloadButton()->text(),
                          downloading ? QStringLiteral("DOWNLOADING") : QStringLiteral("DOWNLOAD"));
                EXPECT_EQ(row->downloadButton()->look().fill,
                          Color::named(downloading ? NamedColor::orange : NamedColor::red));
                EXPECT_EQ(row->spinner()->isVisible(), downloading);
                EXPECT_EQ(card->progressBar()->isVisible(), downloading);
                EXPECT_EQ(card->statusLine()->isVisible(), downloading);
                if (downloading) {
                    EXPECT_EQ(card->statusLine()->text(), QStringLiteral("⬇️ Downloading: 39%"));
                }
                // Only the other-site and blank links qualify here; the empty link is left out
                // because its button is disabled. The model records "Invalid YouTube URL", yet the
                // card shows neither a status line nor a failure line.
                if (!downloading && (link == invalid || link.trimmed().isEmpty()) && !link.isEmpty()) {
                    // A refused link: nothing starts and the card stays as it was.
                    QTest::mouseClick(row->downloadButton(), Qt::LeftButton);
                    EXPECT_FALSE(model.isDownloading);
                    EXPECT_EQ(model.downloadStatus.get(), QStringLiteral("Invalid YouTube URL"));
                    EXPECT_FALSE(card->statusLine()->isVisible());
                    EXPECT_FALSE(card->failureLine()->isVisible());
                    EXPECT_TRUE(row->downloadButton()->isEnabled());
                }
                if (!downloading && link == FakeYtDlp::watch("ok")) {
                    // Return in the field starts nothing.
                    row->field()->setFocus();
                    // Return in the field must leave both `isDownloading` and the status
                    // untouched.
                    QTest::keyClick(row->field(), Qt::Key_Return);
                    EXPECT_FALSE(model.isDownloading);
                    EXPECT_TRUE(model.downloadStatus->isEmpty());
                }
            }
        }
    }
}

class RealDownload : public ::testing::Test {
  protected:
    // `tool` is declared before `fixture`, so it is constructed first and is alive whenever the
    // fixture's lambda reads `tool.ytDlp()`. The search list puts a path that does not exist ahead
    // of the fake tool, so the lookup has to pass over a missing entry.
    RealDownload()
        : fixture([this](VorlixViewModel::Environment& environment) {
              environment.ytDlpSearchPaths = {QStringLiteral("/nonexistent/yt-dlp"), tool.ytDlp()};
          }) {
        fixture.show();
        card = cardOf(fixture);
        panel = static_cast<ImportPanel*>(fixture.deck->importSection()->content());
    }
    VorlixViewModel& model() { return fixture.model(); }
    QLineEdit* field() const { return card->linkRow()->field(); }
    LabelButton* button() const { return card->linkRow()->downloadButton(); }
    // Time passes on the desk's clock while the tool runs, a display frame at a time.
    bool finished() {
        // Each poll advances the clock by one progress frame and stops once the model is no longer
        // downloading. It returns false if the timeout passes first.
        return test::waitUntil(
            [&] {
                fixture.clock().advance(VorlixViewModel::progressFrameSeconds);
                return !model().isDownloading.get();
            },
            20000);
    }

    FakeYtDlp tool;
    DeckFixture fixture;
    YouTubeDownloaderCard* card = nullptr;
    ImportPanel* panel = nullptr;
};

TEST_F(RealDownload, TheBarMovesAndTheNewTrackArrivesAsARow) {
    QTest::keyClicks(field(), FakeYtDlp::watch("ok"));
    ASSERT_EQ(model().youtubeURL.get(), FakeYtDlp::watch("ok"));
    ASSERT_TRUE(button()->isEnabled());
    QList<double> bar;
    QStringList lines;
    // On each `downloadChanged` this records the bar's value only when it differs from the last
    // one recorded, and each new status line once. Using `card` as the context ties the connection
    // to the card's lifetime.
    QObject::connect(&model(), &VorlixViewModel::downloadChanged, card, [&] {
        if (card->progressBar()->isVisible() &&
            (bar.isEmpty() || bar.back() != card->progressBar()->value())) {
            bar << card->progressBar()->value();
        }
        if (card->statusLine()->isVisible() && !lines.contains(card->statusLine()->text())) {
            lines << card->statusLine()->text();
        }
    });
    QTest::mouseClick(button(), Qt::LeftButton);
    ASSERT_TRUE(model().isDownloading);
    EXPECT_FALSE(field()->isEnabled());
    ASSERT_TRUE(finished());

    // The tool's percentages move it forward step by step, and it ends full. Lines that come
    // together are passed over for the latest; each the tool follows with a pause shows (39 %,
    // 45 % and 100 %).
    QList<double> downloading;
    // Keeps values in (0.2, 0.9], the middle of the download, leaving out the start and the
    // conversion at the end. At least three such values must appear, in rising order.
    for (double value : bar) {
        if (value > 0.2 && value <= 0.9) {
            downloading << value;
        }
    }
    EXPECT_GE(downloading.size(), 3) << "the bar hardly moved: " << ::testing::PrintToString(bar);
    EXPECT_TRUE(std::is_sorted(downloading.begin(), downloading.end())) << ::testing::PrintToString(bar);
    ASSERT_FALSE(bar.isEmpty());
    EXPECT_EQ(bar.back(), 1.0);
    EXPECT_TRUE(lines.contains(QStringLiteral("⬇️ Downloading: 45%")));
    EXPECT_TRUE(lines.contains(QStringLiteral("🎵 Converting to MP3...")));

    const QList<TrackRowView*> rows = panel->trackRows();
    // Exactly one row arrives, named by the fake tool's title.
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0]->nameLabel()->text(), QStringLiteral("YouTube Track"));
    EXPECT_TRUE(panel->trackList()->isVisible());
    // Back to Empty: no link, no bar, no line, and nothing failed.
    EXPECT_TRUE(field()->text().isEmpty());
    EXPECT_TRUE(field()->isEnabled());
    EXPECT_FALSE(button()->isEnabled());
    EXPECT_FALSE(card->progressBar()->isVisible());
    EXPECT_FALSE(card->statusLine()->isVisible());
    EXPECT_FALSE(card->failureLine()->isVisible());
}

TEST_F(RealDownload, AFailureStaysOnTheCardUntilTheLinkIsEdited) {
    QTest::keyClicks(field(), FakeYtDlp::watch("fail"));
    QTest::mouseClick(button(), Qt::LeftButton);
    ASSERT_TRUE(finished());
    // The failure line keeps the tool's error text after the "❌ " mark, in orange, and the link
    // stays so that the user can retry.
    ASSERT_TRUE(card->failureLine()->isVisible());
    EXPECT_TRUE(card->failureLine()->text().startsWith(
        QStringLiteral("❌ ERROR: [generic] None: Unable to download")));
    EXPECT_EQ(card->failureLine()->colour(), Color::named(NamedColor::orange));
    EXPECT_EQ(field()->text(), FakeYtDlp::watch("fail"));
    EXPECT_TRUE(button()->isEnabled());

    // Another try hides the old message while it runs; its own failure shows after.
    QTest::mouseClick(button(), Qt::LeftButton);
    ASSERT_TRUE(model().isDownloading);
    EXPECT_FALSE(card->failureLine()->isVisible());
    ASSERT_TRUE(finished());
    EXPECT_TRUE(card->failureLine()->isVisible());
    // Repaints and other changes of the model leave it; an edit of the link takes it away.
    model().importVolume = 0.5;
    card->repaint();
    EXPECT_TRUE(card->failureLine()->isVisible());
    // One Backspace already counts as an edit of the link.
    QTest::keyClick(field(), Qt::Key_Backspace);
    EXPECT_FALSE(card->failureLine()->isVisible());
    EXPECT_TRUE(model().importedTracks->isEmpty());
}

// The tool's error line can be tens of thousands of characters long: the card shows a few lines
// of it, the last cut short, and stays about as tall as with a short message.
TEST(YouTubeDownloaderCard, ALongErrorShowsOnAFewLinesCutShort) {
    QTemporaryDir folder;
    const QString place = folder.filePath(QStringLiteral("yt-dlp"));
    ASSERT_TRUE(test::writeExecutable(place));
    DeckFixture fixture(
        [&](VorlixViewModel::Environment& environment) { environment.ytDlpSearchPaths = {place}; });
    fixture.show();
    VorlixViewModel& model = fixture.model();
    YouTubeDownloaderCard* card = cardOf(fixture);
    // The prefix is 35 characters and the phrase 19, so 3200 repeats make 60,835 characters, past
    // the 60,000 assertion.
    const QString words = QStringLiteral("ERROR: [youtube] unable to extract ") +
                          QStringLiteral("a very long reason ").repeated(3200);
    ASSERT_GT(words.size(), 60000);
    model.youtubeURL = FakeYtDlp::watch("fail");
    // This first state, downloading with a short status, sets the baseline height `shortHeight`.
    model.isDownloading = true;
    model.downloadStatus = QStringLiteral("⬇️ Downloading: 12%");
    test::settleEventLoop();
    const int shortHeight = card->height();
    // The status line is checked first, with the long text while downloading. The failure line is
    // checked next, with the same text behind "❌ " and downloading off.
    for (TextLabel* line : {card->statusLine(), card->failureLine()}) {
        if (line == card->statusLine()) {
            model.downloadStatus = words;
        } else {
            model.downloadStatus = QStringLiteral("❌ ") + words;
            model.isDownloading = false;
        }
        test::settleEventLoop();
        SCOPED_TRACE(line == card->statusLine() ? "status" : "failure");
        ASSERT_TRUE(line->isVisible());
        const QStringList shown = line->linesForWidth(line->width());
        // The label wraps to exactly `statusLines` lines and ends the last with an ellipsis. The
        // label stays within `statusLines` font heights plus 3, and the card grows by less than
        // three lines plus 4 over the baseline.
        EXPECT_EQ(shown.size(), YouTubeDownloaderCard::statusLines);
        EXPECT_TRUE(shown.back().endsWith(QStringLiteral("…")));
        EXPECT_LE(line->height(),
                  YouTubeDownloaderCard::statusLines * QFontMetrics(line->font()).height() + 3);
        EXPECT_LT(card->height(), shortHeight + 3 * QFontMetrics(line->font()).height() + 4);
    }
}

TEST(YtDlpPresence, TheAnswerIsKeptAndAskedAgainWhenSomethingMayHaveChangedIt) {
    QTemporaryDir looked;
    QTemporaryDir elsewhere;
    // Looked for through a link into a folder nobody watches, and in a folder that does not exist yet.
    const QString target = elsewhere.filePath(QStringLiteral("real-yt-dlp"));
    // The searched name is a link into `elsewhere`, whose target does not exist yet, so at first
    // nothing is installed.
    ASSERT_TRUE(QFile::link(target, looked.filePath(QStringLiteral("yt-dlp"))));
    const QString later = looked.filePath(QStringLiteral("later/bin/yt-dlp"));
    DeckFixture fixture([&](VorlixViewModel::Environment& environment) {
        environment.ytDlpSearchPaths = {looked.filePath(QStringLiteral("yt-dlp")), later};
    });
    fixture.show();
    VorlixViewModel& model = fixture.model();
    YouTubeDownloaderCard* card = cardOf(fixture);
    ASSERT_FALSE(card->presence().isInstalled());
    // Only the looked folder is watched. `elsewhere` is not searched directly, and `later/bin`
    // does not exist yet.
    EXPECT_EQ(card->presence().watchedFolders(), QStringList{looked.path()});

    // Unseen by the watch: the kept answer stands until the window is activated.
    ASSERT_TRUE(test::writeExecutable(target));
    test::spinEventLoop(300);
    EXPECT_FALSE(card->presence().isInstalled());
    EXPECT_TRUE(card->guide()->isVisible());
    fixture.deck->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(fixture.deck.get()));
    QEvent activation(QEvent::ActivationChange);
    // The activation change is sent to the card directly, and the card checks again on receiving
    // it.
    QCoreApplication::sendEvent(card, &activation);
    EXPECT_TRUE(card->presence().isInstalled());
    EXPECT_TRUE(card->downloader()->isVisible());
    EXPECT_FALSE(card->guide()->isVisible());
    EXPECT_EQ(card->badgeText()->text(), QStringLiteral("yt-dlp installed"));

    // ... or until a download or an installation ends.
    ASSERT_TRUE(QFile::remove(target));
    test::spinEventLoop(300);
    EXPECT_TRUE(card->presence().isInstalled());
    // Setting the flag on and then off counts as an installation ending, and that alone makes the
    // card check again.
    model.isInstallingYTDLP = true;
    model.isInstallingYTDLP = false;
    EXPECT_FALSE(card->presence().isInstalled());
    EXPECT_TRUE(card->guide()->isVisible());
    ASSERT_TRUE(test::writeExecutable(target));
    // A download that ends works the same way, and it finds the rewritten target.
    model.isDownloading = true;
    model.isDownloading = false;
    EXPECT_TRUE(card->presence().isInstalled());
    ASSERT_TRUE(QFile::remove(target));
    model.isDownloading = true;
    model.isDownloading = false;
    ASSERT_FALSE(card->presence().isInstalled());

    // A folder that appears on the way is watched in turn; a tool put there is seen at once.
    ASSERT_TRUE(QDir(looked.path()).mkpath(QStringLiteral("later/bin")));
    ASSERT_TRUE(test::waitUntil([&] {
        return card->presence().watchedFolders().contains(looked.filePath(QStringLiteral("later/bin")));
    }));
    ASSERT_TRUE(test::writeExecutable(later));
    ASSERT_TRUE(test::waitUntil([&] { return card->presence().isInstalled(); }));
    EXPECT_TRUE(card->downloader()->isVisible());
    ASSERT_TRUE(QFile::remove(later));
    ASSERT_TRUE(test::waitUntil([&] { return !card->presence().isInstalled(); }));
    EXPECT_TRUE(card->guide()->isVisible());
    EXPECT_EQ(card->badgeText()->text(), QStringLiteral("yt-dlp not installed"));
}

TEST(LegacyYouTubeDownloaderCard, ShowsTheLastStatusAndOffersTheInstallation) {
    QTemporaryDir folder;
    const QString place = folder.filePath(QStringLiteral("yt-dlp"));
    DeckFixture fixture(
        [&](VorlixViewModel::Environment& environment) { environment.ytDlpSearchPaths = {place}; });
    VorlixViewModel& model = fixture.model();
    // The card is built straight from the model and the deck's lookup paths. The file at `place`
    // is only written near the end of the test.
    LegacyYouTubeDownloaderCard card(model, fixture.deck->ytDlpLookupPaths());
    card.resize(600, 300);
    card.show();
    EXPECT_EQ(card.badgeText()->text(), QStringLiteral("yt-dlp needed"));
    EXPECT_TRUE(card.linkRow()->isVisible()) << "the link row shows also while yt-dlp is missing";
    EXPECT_TRUE(card.linkRow()->field()->placeholderText().isEmpty());
    EXPECT_TRUE(card.installButton()->isVisible());
    EXPECT_TRUE(card.installButton()->isEnabled());
    EXPECT_TRUE(card.installHint()->isVisible());
    EXPECT_FALSE(card.installHint()->text().contains(u'|'));
    EXPECT_FALSE(card.lastStatus()->isVisible());

    // A click while the tool is missing is the model's to refuse; its text stays in view.
    model.youtubeURL = FakeYtDlp::watch("ok");
    // The click reaches the model, which refuses it because the tool is missing, and its message
    // shows in the last-status label.
    QTest::mouseClick(card.linkRow()->downloadButton(), Qt::LeftButton);
    EXPECT_TRUE(card.lastStatus()->isVisible());
    EXPECT_EQ(card.lastStatus()->text(), QStringLiteral("❌ yt-dlp not installed - Click INSTALL below"));
    EXPECT_EQ(card.lastStatus()->colour(), Color::named(NamedColor::orange));
    model.showYTDLPInstallAlert = false;

    struct Case {
        const char* status;
        NamedColor colour;
    };
    // Only the completed download is green. Another "✅" message and plain "Completed" stay orange,
    // so the ✅ mark alone does not choose the colour.
    for (const Case& c : {Case{"✅ Download complete!", NamedColor::green},
                          Case{"✅ yt-dlp installed! You can now download.", NamedColor::orange},
                          Case{"Completed", NamedColor::orange}}) {
        model.downloadStatus = QString::fromUtf8(c.status);
        EXPECT_EQ(card.lastStatus()->colour(), Color::named(c.colour)) << c.status;
    }

    model.isInstallingYTDLP = true;
    model.downloadStatus = QStringLiteral("📦 Installing yt-dlp...");
    EXPECT_TRUE(card.installingRow()->isVisible());
    EXPECT_FALSE(card.installButton()->isVisible());
    EXPECT_TRUE(card.lastStatus()->isVisible());
    model.isInstallingYTDLP = false;
    EXPECT_TRUE(card.installButton()->isVisible());

    // While downloading, the progress bar and the downloading status replace the last-status
    // label.
    model.isDownloading = true;
    EXPECT_TRUE(card.progressBar()->isVisible());
    EXPECT_TRUE(card.downloadingStatus()->isVisible());
    EXPECT_FALSE(card.lastStatus()->isVisible());
    model.isDownloading = false;

    ASSERT_TRUE(test::writeExecutable(place));
    // Writing the tool is picked up without any other trigger, and the badge turns to "yt-dlp OK".
    ASSERT_TRUE(test::waitUntil([&] { return card.badgeText()->text() == QStringLiteral("yt-dlp OK"); }));
    EXPECT_FALSE(card.installButton()->isVisible());
    EXPECT_FALSE(card.installHint()->isVisible());
}

TEST(YtDlpInstallGuide, FollowsTheMachineAndCopiesExactlyWhatItShows) {
    struct Case {
        const char* architecture;
        const char* chip;
        NamedColor colour;
        const char* asset;
    };
    // For each architecture the test checks the chip's text and colour and the release asset named
    // in parentheses. No label in the guide may mention "converter".
    for (const Case& c : {Case{"arm64", "✓ 64-bit ARM (arm64)", NamedColor::green, "yt-dlp_linux_aarch64"},
                          Case{"x86_64", "✓ Intel or AMD (x86_64)", NamedColor::blue, "yt-dlp_linux"}}) {
        SCOPED_TRACE(c.architecture);
        DeckFixture fixture([&](VorlixViewModel::Environment& environment) {
            environment.cpuArchitecture = QString::fromLatin1(c.architecture);
        });
        fixture.show();
        YtDlpInstallGuide* guide = cardOf(fixture)->guide();
        ASSERT_NE(guide, nullptr);
        ASSERT_TRUE(guide->isVisible());
        EXPECT_EQ(guide->machineChip()->text(), QString::fromUtf8(c.chip));
        EXPECT_EQ(guide->machineChip()->colour(), Color::named(c.colour));
        bool namesAsset = false;
        for (const TextLabel* label : guide->findChildren<TextLabel*>()) {
            namesAsset =
                namesAsset || label->text().contains(QStringLiteral("(%1)").arg(QLatin1String(c.asset)));
            EXPECT_FALSE(label->text().contains(QStringLiteral("converter"))) << label->text().toStdString();
        }
        EXPECT_TRUE(namesAsset) << "the installer's file for this machine is named";

        QStringList commands;
        for (CopyCommandRow* row : guide->copyRows()) {
            commands << row->command();
            EXPECT_EQ(row->commandLabel()->text(), row->command());
            EXPECT_EQ(row->copyButton()->text(), QStringLiteral("Copy"));
            EXPECT_EQ(row->copyButton()->look().symbol, QStringLiteral("doc.on.doc"));
            // The clipboard is filled first, so the check proves that this click replaced its
            // contents.
            QGuiApplication::clipboard()->setText(QStringLiteral("what was there before"));
            QTest::mouseClick(row->copyButton(), Qt::LeftButton);
            EXPECT_EQ(QGuiApplication::clipboard()->text(), row->command());
            // No command hands a download to a shell.
            EXPECT_FALSE(row->command().contains(u'|'));
            EXPECT_FALSE(row->command().contains(QStringLiteral("curl")));
        }
        // The commands come in this order, so index 1 below is the apt install command.
        EXPECT_EQ(commands, (QStringList{QStringLiteral("yt-dlp --version"),
                                         QStringLiteral("sudo apt install yt-dlp ffmpeg"),
                                         QStringLiteral("sudo apt update")}));

        // Cut short on screen in a narrow card, copied whole.
        CopyCommandRow* install = guide->copyRows()[1];
        // At a width of 60 the command fits on one line only when cut short with an ellipsis,
        // while `copy()` still puts the whole command on the clipboard.
        const QStringList shown = install->commandLabel()->linesForWidth(60);
        ASSERT_EQ(shown.size(), 1);
        EXPECT_TRUE(shown[0].endsWith(QStringLiteral("…")));
        install->copy();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("sudo apt install yt-dlp ffmpeg"));

        // The installing flag swaps the install button for the installing row.
        fixture.model().isInstallingYTDLP = true;
        EXPECT_TRUE(guide->installingRow()->isVisible());
        EXPECT_FALSE(guide->installButton()->isVisible());
        fixture.model().isInstallingYTDLP = false;
        EXPECT_TRUE(guide->installButton()->isVisible());
    }
}

TEST(YtDlpInstallGuide, AFailedInstallationSaysWhyUntilTheNextAttempt) {
    QTemporaryDir target;
    DeckFixture fixture([&](VorlixViewModel::Environment& environment) {
        // Port 9 on the loopback address refuses the connection, so the download fails quickly
        // with a "refused" reason.
        environment.configureYtDlpInstaller = [&](YtDlpInstaller& installer) {
            // No Homebrew, and a download address nothing answers, as with no network.
            installer.setBrewSearchPaths({});
            installer.setReleaseBaseUrl(QUrl(QStringLiteral("http://127.0.0.1:9/")));
            installer.setTargetPath(target.filePath(QStringLiteral("yt-dlp")));
        };
    });
    fixture.show();
    VorlixViewModel& model = fixture.model();
    YtDlpInstallGuide* guide = cardOf(fixture)->guide();
    ASSERT_NE(guide, nullptr);
    EXPECT_FALSE(guide->failureStatus()->isVisible());
    EXPECT_FALSE(guide->failureReason()->isVisible());

    // Two attempts in a row show that each click hides the previous failure and that each finished
    // attempt shows its own failure again.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        QTest::mouseClick(guide->installButton(), Qt::LeftButton);
        ASSERT_TRUE(model.isInstallingYTDLP);
        EXPECT_TRUE(guide->installingRow()->isVisible());
        EXPECT_FALSE(guide->failureStatus()->isVisible()) << "a new attempt clears the last failure";
        EXPECT_FALSE(guide->failureReason()->isVisible());
        // The installation runs asynchronously, so the test waits for the model to leave the
        // installing state.
        ASSERT_TRUE(test::waitUntil([&] { return !model.isInstallingYTDLP; }, 10000));

        EXPECT_TRUE(guide->failureStatus()->isVisible());
        EXPECT_EQ(guide->failureStatus()->text(), QStringLiteral("❌ Auto-install failed"));
        EXPECT_TRUE(guide->failureReason()->isVisible());
        EXPECT_TRUE(guide->failureReason()->text().startsWith(QStringLiteral("Download failed: ")))
            << guide->failureReason()->text().toStdString();
        EXPECT_TRUE(guide->failureReason()->text().contains(QStringLiteral("refused"), Qt::CaseInsensitive))
            << guide->failureReason()->text().toStdString();
        EXPECT_TRUE(guide->installButton()->isVisible());

        // The install alert comes back too; closing it leaves the reason on the card.
        ASSERT_TRUE(test::waitUntil([&] { return fixture.deck->installAlert() != nullptr; }, 2000));
        // Rejecting the alert closes it, and the failure reason stays on the card.
        fixture.deck->installAlert()->reject();
        ASSERT_TRUE(test::waitUntil([&] { return fixture.deck->installAlert() == nullptr; }, 2000));
        EXPECT_TRUE(guide->failureReason()->isVisible());
    }
}

} // namespace
} // namespace vorlix
