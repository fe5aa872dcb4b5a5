/*
 * Builds the older downloader card and keeps it in step with the model. The constructor lays out
 * the badge header, link row, progress bar, two status lines and the install controls. It then
 * wires yt-dlp presence, download and playback changes to showModel, which redraws all of it from
 * the model each time. hearStatuses, run first inside showModel, picks the text of the last-status
 * line.
 */
#include "Vorlix/deck/LegacyYouTubeDownloaderCard.h"

#include "Vorlix/deck/ColorDot.h"
#include "Vorlix/deck/LinearProgressBar.h"
#include "Vorlix/deck/YouTubeDownloaderCard.h"
#include "Vorlix/deck/YouTubeLinkRow.h"
#include "Vorlix/deck/YtDlpPresence.h"
#include "Vorlix/kit/ActivitySpinner.h"
#include "Vorlix/kit/Color.h"
#include "Vorlix/kit/Fonts.h"
#include "Vorlix/kit/LabelButton.h"
#include "Vorlix/kit/SymbolView.h"
#include "Vorlix/kit/TextLabel.h"
#include "Vorlix/model/VorlixViewModel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

namespace vorlix {

LegacyYouTubeDownloaderCard::LegacyYouTubeDownloaderCard(VorlixViewModel& model,
                                                         const QStringList& lookupPaths, QWidget* parent)
    : QWidget(parent), model_(model), presence_(new YtDlpPresence(model, lookupPaths, this)) {
    auto* header = new QHBoxLayout;
    header->addWidget(
        new SymbolView(QStringLiteral("play.rectangle.fill"), Color::named(NamedColor::red), 13));
    header->addWidget(new TextLabel(QStringLiteral("YOUTUBE DOWNLOADER"),
                                    Fonts::system(10, QFont::Bold, FontDesign::standard, 1),
                                    Color::named(NamedColor::gray)));
    header->addStretch(1);
    auto* badge = new QHBoxLayout;
    badge->setSpacing(4);
    badgeDot_ = new ColorDot(8, Qt::transparent);
    badgeText_ = new TextLabel(QString(), Fonts::system(9), Qt::transparent);
    badge->addWidget(badgeDot_, 0, Qt::AlignVCenter);
    badge->addWidget(badgeText_, 0, Qt::AlignVCenter);
    header->addLayout(badge);

    linkRow_ = new YouTubeLinkRow(model, QString());
    progressBar_ = new LinearProgressBar(Color::named(NamedColor::red));
    downloadingStatus_ = YouTubeDownloaderCard::makeStatusLine();
    lastStatus_ = YouTubeDownloaderCard::makeStatusLine();

    LabelButton::Look look;
    look.symbol = QStringLiteral("wrench.and.screwdriver.fill");
    look.titleFont = Fonts::system(10, QFont::Bold);
    look.foreground = Color::named(NamedColor::black);
    look.padding = QMargins(0, 10, 0, 10);
    look.cornerRadius = 6.0;
    look.fill = Color::named(NamedColor::green);
    look.glow = Color::named(NamedColor::green, 0.5);
    look.glowRadius = 6.0;
    installButton_ =
        new LabelButton(QStringLiteral("INSTALL YT-DLP (AUTO)"), look, [this] { model_.autoInstallYTDLP(); });
    installButton_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The copyable command of this desktop: its package manager, never a script piped into a shell.
    installHint_ = new TextLabel(QStringLiteral("Or run: sudo apt install yt-dlp ffmpeg"), Fonts::system(9),
                                 Color::named(NamedColor::gray));
    installHint_->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);

    installingRow_ = new QWidget;
    auto* installing = new QHBoxLayout(installingRow_);
    installing->setContentsMargins(0, 0, 0, 0);
    installing->setSpacing(8);
    installing->addStretch(1);
    installing->addWidget(new ActivitySpinner(Color::named(NamedColor::green), 0.8));
    installing->addWidget(new TextLabel(QStringLiteral("Installing yt-dlp..."), Fonts::system(10),
                                        Color::named(NamedColor::green)));
    installing->addStretch(1);

    // Setting the stack on the card reparents every widget added below, including those made
    // without a parent above.
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(12, 12, 12, 12);
    stack->setSpacing(10);
    stack->addLayout(header);
    stack->addWidget(linkRow_);
    stack->addWidget(progressBar_);
    stack->addWidget(downloadingStatus_);
    stack->addWidget(lastStatus_);
    stack->addWidget(installButton_);
    stack->addWidget(installHint_);
    stack->addWidget(installingRow_);

    connect(presence_, &YtDlpPresence::changed, this, &LegacyYouTubeDownloaderCard::showModel);
    connect(&model, &VorlixViewModel::downloadChanged, this, &LegacyYouTubeDownloaderCard::showModel);
    // Only a new playback status text matters here; playback updates that leave it as last heard
    // redraw nothing.
    connect(&model, &VorlixViewModel::playbackChanged, this, [this] {
        if (model_.playbackStatus.get() != heardPlaybackStatus_) {
            showModel();
        }
    });
    showModel();
}

// Each status is remembered as last heard, so only a new text counts. A new download status always
// becomes the shown text. A new playback status does so only while nothing downloads or installs,
// yet it is marked heard either way, so one arriving mid-download is not shown later unless it
// changes again. Example: after "Download complete", a playback failure while idle replaces it;
// the next different download status takes the line back.
void LegacyYouTubeDownloaderCard::hearStatuses() {
    if (model_.downloadStatus.get() != heardDownloadStatus_) {
        heardDownloadStatus_ = model_.downloadStatus;
        lastStatusText_ = heardDownloadStatus_;
    }
    if (model_.playbackStatus.get() != heardPlaybackStatus_) {
        heardPlaybackStatus_ = model_.playbackStatus;
        // A download or an installation keeps the line for its own progress.
        if (!model_.isDownloading && !model_.isInstallingYTDLP) {
            lastStatusText_ = heardPlaybackStatus_;
        }
    }
}

void LegacyYouTubeDownloaderCard::showModel() {
    const bool installed = presence_->isInstalled();
    const QColor badgeColour = Color::named(installed ? NamedColor::green : NamedColor::orange);
    badgeDot_->setColour(badgeColour);
    badgeText_->setText(installed ? QStringLiteral("yt-dlp OK") : QStringLiteral("yt-dlp needed"));
    badgeText_->setColour(badgeColour);

    // hearStatuses must run before status is read: status refers to lastStatusText_, which would
    // otherwise lag one change behind.
    hearStatuses();
    const bool downloading = model_.isDownloading;
    const QString& status = lastStatusText_;
    progressBar_->setVisible(downloading);
    downloadingStatus_->setVisible(downloading);
    if (downloading) {
        progressBar_->setValue(model_.downloadProgress);
        downloadingStatus_->setText(model_.downloadStatus);
    }
    // During a download the live line carries the status, so this line steps aside; it also hides
    // while nothing has been heard. The colour test is case-sensitive: "Download complete" turns
    // green, "Complete" stays orange.
    lastStatus_->setVisible(!downloading && !status.isEmpty());
    lastStatus_->setText(status);
    lastStatus_->setColour(
        Color::named(status.contains(QStringLiteral("complete")) ? NamedColor::green : NamedColor::orange));

    const bool installing = model_.isInstallingYTDLP;
    // Button and hint share one condition, so both vanish together once yt-dlp is found or an
    // installation starts, and the installing row takes their place.
    installButton_->setVisible(!installed && !installing);
    installHint_->setVisible(!installed && !installing);
    installingRow_->setVisible(installing);
}

void LegacyYouTubeDownloaderCard::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // On becoming the active window again, presence_ looks for yt-dlp anew, so one installed
    // meanwhile, say with the hinted command, can show; any change it signals reaches showModel
    // through the changed connection.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        presence_->refresh();
    }
}

void LegacyYouTubeDownloaderCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Color::named(NamedColor::red, 0.2), 1.0));
    painter.setBrush(Color::named(NamedColor::red, 0.05));
    // Insetting by half a pixel puts the 1-pixel outline on pixel centres, so it is not cut off at
    // the widget's edges.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10.0, 10.0);
}

} // namespace vorlix
