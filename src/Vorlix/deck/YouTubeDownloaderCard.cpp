/*
 * Builds the downloader card: a title row, a presence badge, and a downloader block of link row,
 * progress bar, status line and failure line. When yt-dlp is found missing, the install guide is
 * added beneath it once, in its own scroll area. showPresence answers YtDlpPresence::changed by
 * colouring the badge and swapping the downloader for the guide. showDownload answers the model's
 * download changes and link edits. sawDownloading_ keeps the last download state it saw, so
 * showDownload can tell when a download starts and ends and can keep a failure message past that
 * end.
 */
#include "Vorlix/deck/YouTubeDownloaderCard.h"

#include "Vorlix/deck/ColorDot.h"
#include "Vorlix/deck/LinearProgressBar.h"
#include "Vorlix/deck/YouTubeLinkRow.h"
#include "Vorlix/deck/YtDlpInstallGuide.h"
#include "Vorlix/deck/YtDlpPresence.h"
#include "Vorlix/kit/Color.h"
#include "Vorlix/kit/FocusBinding.h"
#include "Vorlix/kit/Fonts.h"
#include "Vorlix/kit/KeptScrollBar.h"
#include "Vorlix/kit/RoundedCard.h"
#include "Vorlix/kit/SymbolView.h"
#include "Vorlix/kit/TextLabel.h"
#include "Vorlix/model/VorlixViewModel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vorlix {

// sawDownloading_ is seeded from the model, so a download already running at construction is not
// taken as a fresh start by the first showDownload.
YouTubeDownloaderCard::YouTubeDownloaderCard(VorlixViewModel& model, const QStringList& lookupPaths,
                                             FocusBinding* focus, QWidget* parent)
    : QWidget(parent), model_(model), presence_(new YtDlpPresence(model, lookupPaths, this)),
      sawDownloading_(model.isDownloading) {
    auto* titleRow = new QHBoxLayout;
    titleRow->addWidget(
        new SymbolView(QStringLiteral("play.rectangle.fill"), Color::named(NamedColor::red), 13));
    titleRow->addWidget(new TextLabel(QStringLiteral("YOUTUBE DOWNLOADER"),
                                      Fonts::system(10, QFont::Bold, FontDesign::standard, 1),
                                      Color::named(NamedColor::gray)));
    titleRow->addStretch(1);

    // The badge starts transparent. Its colour and text come from the showPresence call at the end
    // of the constructor.
    badgeDot_ = new ColorDot(8, Qt::transparent);
    badgeText_ = new TextLabel(QString(), Fonts::system(9), Qt::transparent);
    auto* badgeRow = new QHBoxLayout;
    badgeRow->addWidget(badgeDot_, 0, Qt::AlignVCenter);
    badgeRow->addWidget(badgeText_, 0, Qt::AlignVCenter);
    badgeRow->addStretch(1);

    downloader_ = new QWidget;
    auto* downloaderStack = new QVBoxLayout(downloader_);
    downloaderStack->setContentsMargins(0, 0, 0, 0);
    downloaderStack->setSpacing(10);
    linkRow_ = new YouTubeLinkRow(model, QStringLiteral("Paste YouTube URL here..."));
    progressBar_ = new LinearProgressBar(Color::named(NamedColor::red));
    // Both lines come from the same factory, so the live status and a kept failure share one look
    // and one line limit.
    statusLine_ = makeStatusLine();
    failureLine_ = makeStatusLine();
    downloaderStack->addWidget(linkRow_);
    downloaderStack->addWidget(progressBar_);
    downloaderStack->addWidget(statusLine_);
    downloaderStack->addWidget(failureLine_);
    // With no FocusBinding given, the link field is simply left unbound.
    if (focus != nullptr) {
        focus->bind(linkRow_->field());
    }

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(12, 12, 12, 12);
    stack->setSpacing(12);
    stack->addLayout(titleRow);
    stack->addLayout(badgeRow);
    stack->addWidget(downloader_);

    connect(presence_, &YtDlpPresence::changed, this, &YouTubeDownloaderCard::showPresence);
    connect(&model, &VorlixViewModel::downloadChanged, this, &YouTubeDownloaderCard::showDownload);
    // Editing the link drops any kept failure, and the redraw then hides the failure line.
    connect(linkRow_, &YouTubeLinkRow::linkEdited, this, [this] {
        failure_.clear();
        showDownload();
    });
    // Both views are drawn once here, so the card is complete before any signal fires.
    showPresence();
    showDownload();
}

TextLabel* YouTubeDownloaderCard::makeStatusLine() {
    auto* label = new TextLabel(QString(), Fonts::system(11), Color::named(NamedColor::orange));
    label->setMaximumLines(statusLines);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    return label;
}

// The badge is green with "installed" text or orange with "not installed". The guide is created
// only on the first check that finds yt-dlp missing. A later successful check hides the guide but
// does not delete it.
void YouTubeDownloaderCard::showPresence() {
    const bool installed = presence_->isInstalled();
    const QColor colour = Color::named(installed ? NamedColor::green : NamedColor::orange);
    badgeDot_->setColour(colour);
    badgeText_->setText(installed ? QStringLiteral("yt-dlp installed")
                                  : QStringLiteral("yt-dlp not installed"));
    badgeText_->setColour(colour);
    if (!installed && guide_ == nullptr) {
        guide_ = new YtDlpInstallGuide(model_);
        guideArea_ = new QScrollArea;
        // The default vertical scroll bar is replaced by a KeptScrollBar before the widget is set.
        guideArea_->setVerticalScrollBar(new KeptScrollBar(Qt::Vertical));
        guideArea_->setFrameShape(QFrame::NoFrame);
        guideArea_->setWidgetResizable(true);
        guideArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        guideArea_->setFocusPolicy(Qt::NoFocus);
        // The guide area gets a fixed height of guideHeight (340), and the guide scrolls inside
        // it.
        guideArea_->setFixedHeight(guideHeight);
        guideArea_->setWidget(guide_);
        // Set after setWidget(), which gives the widget a filled background.
        guideArea_->viewport()->setAutoFillBackground(false);
        guide_->setAutoFillBackground(false);
        // The guide area is appended to the card's own QVBoxLayout, made in the constructor, so it
        // sits below the downloader block.
        static_cast<QVBoxLayout*>(layout())->addWidget(guideArea_);
    }
    // Once the guide exists, exactly one of the downloader and the guide is visible.
    downloader_->setVisible(installed);
    if (guideArea_ != nullptr) {
        guideArea_->setVisible(!installed);
    }
}

// The method handles two transitions. Going from idle to downloading clears the kept failure.
// Going from downloading to idle keeps the status if it begins with the cross mark: a final status
// "❌ …" becomes the failure line, and it stays until the link is edited or the next download
// starts.
void YouTubeDownloaderCard::showDownload() {
    const bool downloading = model_.isDownloading;
    if (downloading && !sawDownloading_) {
        failure_.clear();
    } else if (!downloading && sawDownloading_ && model_.downloadStatus->startsWith(QStringLiteral("❌"))) {
        // The model's own line shows only during a download; its failure would vanish unread.
        failure_ = model_.downloadStatus;
    }
    // The state is stored only after both checks, so each transition is seen exactly once.
    sawDownloading_ = downloading;
    progressBar_->setVisible(downloading);
    statusLine_->setVisible(downloading);
    // Progress and status are written only while downloading. Stale text may remain in them, but
    // both widgets are hidden then.
    if (downloading) {
        progressBar_->setValue(model_.downloadProgress);
        statusLine_->setText(model_.downloadStatus);
    }
    failureLine_->setText(failure_);
    // The failure line shows only when no download is running and a failure is kept.
    failureLine_->setVisible(!downloading && !failure_.isEmpty());
}

void YouTubeDownloaderCard::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Presence is checked again each time the window becomes active. Someone who installs yt-dlp
    // in a terminal and switches back sees the card update.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        presence_->refresh();
    }
}

void YouTubeDownloaderCard::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // card_ receives the dirty region, the size and the device pixel ratio, together with a lambda
    // that draws the rounded card: red fill at 0.05 and red border at 0.2 opacity, with
    // cornerRadius corners.
    card_.paint(painter, event->region(), size(), devicePixelRatioF(), [this](QPainter& picture) {
        RoundedCard::paint(
            picture, rect(),
            {cornerRadius, Color::named(NamedColor::red, 0.05), Color::named(NamedColor::red, 0.2)});
    });
}

} // namespace vorlix
