#pragma once

#include "Vorlix/kit/KeptPicture.h"

#include <QString>
#include <QStringList>
#include <QWidget>

class QScrollArea;

namespace vorlix {

class ColorDot;
class FocusBinding;
class LinearProgressBar;
class TextLabel;
class VorlixViewModel;
class YouTubeLinkRow;
class YtDlpInstallGuide;
class YtDlpPresence;

// The import panel's YouTube downloader: a title row, a badge that says whether yt-dlp is
// installed, and below them either the downloader (link row; while a download runs, a red
// progress bar and the model's status line) or, while yt-dlp is missing, the installation
// guide. Whether yt-dlp is there comes from the kept answer of YtDlpPresence, asked again on
// window activation, file changes in its folders and the end of a download or installation.
// A download that fails leaves its message on the card until the link is edited or another
// download starts. Status and failure lines show at most statusLines lines, the last cut
// short with "…", however long the tool's error line.
class YouTubeDownloaderCard : public QWidget {
    Q_OBJECT

  public:
    static constexpr qreal cornerRadius = 10.0;
    // The guide scrolls within this height, so the deck's other sections stay in reach.
    static constexpr int guideHeight = 340;
    // A status (a tool's error line among them) shows on at most this many lines.
    static constexpr int statusLines = 3;

    // A status line of the downloader: orange, centred, wrapped onto at most statusLines lines.
    static TextLabel* makeStatusLine();

    // `lookupPaths`: where the model looks for yt-dlp. `focus`, when given, is bound to the link field.
    YouTubeDownloaderCard(VorlixViewModel& model, const QStringList& lookupPaths,
                          FocusBinding* focus = nullptr, QWidget* parent = nullptr);

    YtDlpPresence& presence() const { return *presence_; }
    ColorDot* badgeDot() const { return badgeDot_; }
    TextLabel* badgeText() const { return badgeText_; }
    // The downloader block; hidden while the guide stands in its place.
    QWidget* downloader() const { return downloader_; }
    // Made when first needed, in a scroll area of its own.
    YtDlpInstallGuide* guide() const { return guide_; }
    QScrollArea* guideArea() const { return guideArea_; }
    YouTubeLinkRow* linkRow() const { return linkRow_; }
    LinearProgressBar* progressBar() const { return progressBar_; }
    TextLabel* statusLine() const { return statusLine_; }
    // The message of the last failed download, while it shows.
    TextLabel* failureLine() const { return failureLine_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void showPresence();
    void showDownload();

    VorlixViewModel& model_;
    YtDlpPresence* presence_;
    ColorDot* badgeDot_;
    TextLabel* badgeText_;
    QWidget* downloader_;
    YtDlpInstallGuide* guide_ = nullptr;
    QScrollArea* guideArea_ = nullptr;
    YouTubeLinkRow* linkRow_;
    LinearProgressBar* progressBar_;
    TextLabel* statusLine_;
    TextLabel* failureLine_;
    QString failure_;
    bool sawDownloading_;
    KeptPicture card_;
};

} // namespace vorlix
