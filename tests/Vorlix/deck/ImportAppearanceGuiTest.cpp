// The import section as it looks: three tracks (playing, paused, idle), the downloader card in
// the middle of a download, and the installation guide; each saved as a PNG under build/ and
// checked at a few pixels that change when a part of it goes missing.
#include "Vorlix/deck/DeckFixture.h"
#include "Vorlix/support/DeskPlayback.h"
#include "Vorlix/support/ManualAnimationDriver.h"

#include "Vorlix/deck/CopyCommandRow.h"
#include "Vorlix/deck/ImportPanel.h"
#include "Vorlix/deck/LinearProgressBar.h"
#include "Vorlix/deck/TrackRowView.h"
#include "Vorlix/deck/TrackSeekBar.h"
#include "Vorlix/deck/YouTubeDownloaderCard.h"
#include "Vorlix/deck/YouTubeLinkRow.h"
#include "Vorlix/deck/YtDlpInstallGuide.h"
#include "Vorlix/kit/GlassPanel.h"
#include "Vorlix/kit/LabelButton.h"
#include "Vorlix/kit/TextLabel.h"
#include "Vorlix/kit/TuningPulseHighlight.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QScrollArea>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace vorlix {
namespace {

using test::DeckFixture;

// A shell script that counts as yt-dlp for the resolver.
QString makeImportTool(const QTemporaryDir& folder) {
    const QString path = folder.filePath(QStringLiteral("yt-dlp"));
    EXPECT_TRUE(test::writeExecutable(path));
    return path;
}

// The picture of `widget` as the deck shows it (over the deck's background), saved under
// `name`, and the colour at a point of one of its parts.
struct Picture {
    Picture(QWidget* deck, QWidget* widget, const QString& name) : widget(widget) {
        QCoreApplication::processEvents();
        image = deck->grab(QRect(widget->mapTo(deck, QPoint(0, 0)), widget->size())).toImage();
        image.save(test::screenshotPath(name));
    }
    QColor at(const QWidget* part, QPointF point) const {
        const QPoint inWidget = part->mapTo(widget, point.toPoint());
        const qreal ratio = image.devicePixelRatio();
        return image.pixelColor(QPoint(qRound(inWidget.x() * ratio), qRound(inWidget.y() * ratio)));
    }
    QWidget* widget;
    QImage image;
};

int importBrightness(const QColor& colour) {
    return colour.red() + colour.green() + colour.blue();
}

class ImportAppearance : public ::testing::Test {
  protected:
    explicit ImportAppearance(bool tool = true)
        : fixture([this, tool](VorlixViewModel::Environment& environment) {
              environment.ytDlpSearchPaths = {tool ? makeImportTool(tools)
                                                   : tools.filePath(QStringLiteral("none"))};
          }) {
        fixture.show();
        panel = static_cast<ImportPanel*>(fixture.deck->importSection()->content());
    }
    QTemporaryDir tools;
    DeckFixture fixture;
    ImportPanel* panel = nullptr;
};

TEST_F(ImportAppearance, ThreeTracksOnePlayingOnePausedOneIdle) {
    test::ManualAnimationDriver animations{test::ManualAnimationDriver::KeepRunning{}};
    VorlixViewModel& model = fixture.model();
    QTemporaryDir files;
    QList<QUuid> ids;
    for (const char* name : {"Night Drive", "Warehouse Loop", "Field Recording"}) {
        const QString path = files.filePath(QString::fromLatin1(name) + QStringLiteral(".wav"));
        ASSERT_TRUE(test::writeWav(path, test::makeTones({220.0}, 0.3f), test::WavSampleFormat::Float32));
        ids << test::addLibraryTrack(model, path);
    }
    ASSERT_TRUE(test::startTrack(model, ids[0]));
    ASSERT_TRUE(test::startTrack(model, ids[1]));
    model.toggleTrackPlayback(ids[1]);
    model.seekTrack(ids[0], 0.4);
    model.seekTrack(ids[1], 0.7);
    model.importedTracks.mutate(
        [](QList<VorlImportedTrack>& tracks) { tracks[0].waveformData = QList<float>(200, 0.4f); });
    // The rows at rest.
    animations.advanceBy(1000);

    const Picture picture(fixture.deck.get(), fixture.deck->importSection(),
                          QStringLiteral("import-panel-three-tracks.png"));
    const QList<TrackRowView*> rows = panel->trackRows();
    ASSERT_EQ(rows.size(), 3);
    // The play buttons' discs, beside their symbols: red while playing, green otherwise.
    for (int index = 0; index < 3; ++index) {
        SCOPED_TRACE(index);
        const QColor disc =
            picture.at(rows[index]->playButton(), QPointF(5, TrackRowView::playButtonDiameter / 2.0));
        if (index == 0) {
            EXPECT_GT(disc.red(), disc.green() + 20);
        } else {
            EXPECT_GT(disc.green(), disc.red() + 20);
        }
    }
    // The seek bars: a bright fill on the playing and the paused track, a faint groove on the idle one.
    const auto fillAt = [&](int row, double fraction) {
        const TrackSeekBar* bar = rows[row]->seekBar();
        return picture.at(bar, QPointF(bar->width() * fraction, bar->height() / 2.0));
    };
    EXPECT_GT(importBrightness(fillAt(0, 0.2)), 300);
    EXPECT_GT(importBrightness(fillAt(1, 0.5)), 300);
    EXPECT_LT(importBrightness(fillAt(1, 0.85)), importBrightness(fillAt(1, 0.5)) - 100)
        << "the paused track's fill reaches past its position";
    EXPECT_LT(importBrightness(fillAt(2, 0.2)), importBrightness(fillAt(0, 0.2)) - 150);
    // The active rows are tinted and outlined in cyan along their top edge; the idle one is not.
    const auto cyanness = [&](int row) {
        int most = -255;
        for (const qreal y : {0.0, 1.0, 2.0}) {
            const QColor colour = picture.at(rows[row], QPointF(rows[row]->width() / 2.0, y));
            most = std::max(most, colour.blue() - colour.red());
        }
        return most;
    };
    EXPECT_GT(cyanness(0), cyanness(2) + 10);
    EXPECT_GT(cyanness(1), cyanness(2) + 10);
}

TEST_F(ImportAppearance, TheCardInTheMiddleOfADownload) {
    VorlixViewModel& model = fixture.model();
    model.youtubeURL = QStringLiteral("https://www.youtube.com/watch?v=ok");
    model.isDownloading = true;
    model.downloadProgress = 0.6;
    model.downloadStatus = QStringLiteral("⬇️ Downloading: 57%");
    YouTubeDownloaderCard* card = panel->downloaderCard();
    const Picture picture(fixture.deck.get(), card, QStringLiteral("youtube-card-mid-download.png"));
    const LinearProgressBar* bar = card->progressBar();
    ASSERT_TRUE(bar->isVisible());
    const QColor done = picture.at(bar, QPointF(bar->width() * 0.3, bar->height() / 2.0));
    const QColor toDo = picture.at(bar, QPointF(bar->width() * 0.9, bar->height() / 2.0));
    EXPECT_GT(done.red(), 200);
    EXPECT_LT(done.green(), 110);
    EXPECT_LT(toDo.red(), 150) << "the bar is red past its progress";
    const QColor button = picture.at(card->linkRow()->downloadButton(),
                                     QPointF(card->linkRow()->downloadButton()->width() - 4, 4));
    // Orange, dimmed as a disabled button is.
    EXPECT_GT(button.red(), 90);
    EXPECT_GT(button.red(), button.green() + 30);
    EXPECT_GT(button.green(), button.blue() + 20) << "the DOWNLOADING button is orange";
}

// Y and an arrow tune the import volume: its row swells about its centre with the badge at
// its top-right corner, drawn whole past the panel's edge, and is back in its panel after.
TEST_F(ImportAppearance, TheTunedImportVolumeSwellsWholeWithItsBadge) {
    VorlixViewModel& model = fixture.model();
    QWidget* block = panel->importVolumeBlock();
    fixture.deck->sectionColumn()->ensureWidgetVisible(block, 0, 60);
    QCoreApplication::processEvents();
    auto* highlight = block->findChild<TuningPulseHighlightModifier*>();
    ASSERT_NE(highlight, nullptr);
    const QRect resting(block->mapTo(fixture.deck.get(), QPoint(0, 0)), block->size());

    // What the keyboard dispatch does for a nudge up.
    model.importVolume = 0.91;
    model.tuningPulseTarget = VorlixViewModel::TuningPulseTarget::importLevel;
    model.tuningPulseDirection = 1;
    model.tuningPulseGeneration += 1u;
    ASSERT_TRUE(highlight->isGlowing());
    ASSERT_TRUE(test::waitUntil([&] { return std::fabs(highlight->emphasis() - 1.0) < 0.002; }, 3000));
    QCoreApplication::processEvents();
    EXPECT_EQ(QRect(block->mapTo(fixture.deck.get(), QPoint(0, 0)), block->size()), resting)
        << "the row keeps its place while it glows";
    const QImage lit = fixture.deck->grab().toImage();
    lit.save(test::screenshotPath(QStringLiteral("import-volume-tuned.png")));

    // Past the row's own right edge: the end of "91%" and the arrow badge, in cyan.
    const int reach =
        static_cast<int>(resting.width() * (TuningPulseHighlightModifier::glowScale - 1.0) / 2.0);
    const auto cyanPast = [&](const QImage& image) {
        int count = 0;
        for (int y = resting.top() - 2; y < resting.top() + 30; ++y) {
            for (int x = resting.right() + 2; x <= resting.right() + reach; ++x) {
                const QColor colour = image.pixelColor(x, y);
                count += colour.blue() > 170 && colour.green() > 140 && colour.red() < 150 ? 1 : 0;
            }
        }
        return count;
    };
    EXPECT_GT(cyanPast(lit), 40);

    fixture.clock().advance(0.32 + 0.01);
    ASSERT_TRUE(
        test::waitUntil([&] { return !highlight->isLifted() && highlight->emphasis() < 0.002; }, 3000));
    EXPECT_EQ(block->parentWidget(), panel);
    QCoreApplication::processEvents();
    EXPECT_EQ(QRect(block->mapTo(fixture.deck.get(), QPoint(0, 0)), block->size()), resting);
    EXPECT_EQ(cyanPast(fixture.deck->grab().toImage()), 0);
}

class GuideAppearance : public ImportAppearance {
  protected:
    GuideAppearance() : ImportAppearance(false) {}
};

TEST_F(GuideAppearance, TheGuideOnItsOrangeCard) {
    YouTubeDownloaderCard* card = panel->downloaderCard();
    YtDlpInstallGuide* guide = card->guide();
    ASSERT_NE(guide, nullptr);
    // The guide scrolls within the card; its first command is scrolled into view.
    const CopyCommandRow* row = guide->copyRows()[0];
    card->guideArea()->ensureWidgetVisible(const_cast<CopyCommandRow*>(row));
    const Picture picture(fixture.deck.get(), card, QStringLiteral("youtube-install-guide.png"));
    EXPECT_LE(card->height(), YouTubeDownloaderCard::guideHeight + 120) << "the guide pushes the deck away";
    const QColor fill = picture.at(card->guideArea(), QPointF(card->guideArea()->width() / 2.0, 6));
    EXPECT_GT(fill.red(), fill.blue() + 8) << "no orange card";
    const QColor strip = picture.at(row->commandLabel(), QPointF(-6, row->commandLabel()->height() / 2.0));
    EXPECT_LT(importBrightness(strip), 30) << "the command's strip is black";
    const QColor copy = picture.at(row->copyButton(), QPointF(3, 3));
    const QColor beside = picture.at(row->copyButton(), QPointF(row->copyButton()->width() + 8, 3));
    EXPECT_GT(copy.blue(), beside.blue() + 8) << "the Copy button's cyan tint";
}

} // namespace
} // namespace vorlix
