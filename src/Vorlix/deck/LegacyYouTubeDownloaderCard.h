#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

namespace vorlix {

class ColorDot;
class LabelButton;
class LinearProgressBar;
class TextLabel;
class VorlixViewModel;
class YouTubeLinkRow;
class YtDlpPresence;

// An earlier form of the YouTube downloader card, kept but shown by no panel: its badge sits
// in the header ("yt-dlp OK" / "yt-dlp needed"), the link row shows also while yt-dlp is
// missing, the model's last status stays in view after a download or a refused click (green
// when it reports something complete), and a one-click installation of yt-dlp stands in for
// the guide. A failure to play that comes while no download or installation tells its
// progress takes that last status's place until the download's status changes again.
class LegacyYouTubeDownloaderCard : public QWidget {
    Q_OBJECT

  public:
    // `lookupPaths`: where the model looks for yt-dlp.
    LegacyYouTubeDownloaderCard(VorlixViewModel& model, const QStringList& lookupPaths,
                                QWidget* parent = nullptr);

    ColorDot* badgeDot() const { return badgeDot_; }
    TextLabel* badgeText() const { return badgeText_; }
    YouTubeLinkRow* linkRow() const { return linkRow_; }
    LinearProgressBar* progressBar() const { return progressBar_; }
    TextLabel* downloadingStatus() const { return downloadingStatus_; }
    TextLabel* lastStatus() const { return lastStatus_; }
    LabelButton* installButton() const { return installButton_; }
    TextLabel* installHint() const { return installHint_; }
    QWidget* installingRow() const { return installingRow_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void showModel();
    void hearStatuses();

    VorlixViewModel& model_;
    YtDlpPresence* presence_;
    ColorDot* badgeDot_;
    TextLabel* badgeText_;
    YouTubeLinkRow* linkRow_;
    LinearProgressBar* progressBar_;
    TextLabel* downloadingStatus_;
    TextLabel* lastStatus_;
    LabelButton* installButton_;
    TextLabel* installHint_;
    QWidget* installingRow_;
    // The statuses as last heard, and the newer of them, which the last-status row shows.
    QString heardDownloadStatus_;
    QString heardPlaybackStatus_;
    QString lastStatusText_;
};

} // namespace vorlix
