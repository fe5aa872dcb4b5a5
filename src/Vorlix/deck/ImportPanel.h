#pragma once

#include <QHash>
#include <QSet>
#include <QUuid>
#include <QWidget>

class QVBoxLayout;

namespace vorlix {

class LabelButton;
class TextLabel;
class TintedSlider;
class TrackRowView;
class VorlixViewModel;
class VorlixDeckView;
class YouTubeDownloaderCard;

// The content of the deck's "IMPORT & REMIX" section, top to bottom: the title with ADD AUDIO,
// the YouTube downloader card, one row per library track (absent while the library is empty)
// and the import volume; the deck frames it in a GlassPanel. Each track keeps its one row for
// as long as it stays in the library, so a download landing or a removal leaves the other
// rows, and a drag on them, alone.
class ImportPanel : public QWidget {
    Q_OBJECT

  public:
    static constexpr int blockSpacing = 16;
    static constexpr int rowSpacing = 12;
    // A row removed with its remove button fades out over this long; then the list closes up.
    static constexpr int removalMilliseconds = 200;
    // Rows lie on pages of at most this many (see showLibrary()).
    static constexpr int rowsPerPage = 25;
    // New rows made in one turn of the event loop at most; the rest follow in the next turns,
    // one batch each time the loop's timers have their turn (see noteRowMade()).
    static constexpr int rowsMadePerTurn = 20;

    ImportPanel(VorlixViewModel& model, VorlixDeckView& deck, QWidget* parent = nullptr);

    LabelButton* addAudioButton() const { return addAudioButton_; }
    YouTubeDownloaderCard* downloaderCard() const { return card_; }
    // The track list; hidden while the library is empty.
    QWidget* trackList() const { return trackList_; }
    // The rows in the library's order (not those still leaving).
    QList<TrackRowView*> trackRows() const;
    // Rows of removed tracks whose pictures are still fading out.
    int leavingRowCount() const { return static_cast<int>(leaving_.size()); }
    TrackRowView* trackRow(const QUuid& id) const { return rows_.value(id); }
    QWidget* importVolumeBlock() const { return volumeBlock_; }
    TextLabel* importVolumeReadout() const { return volumeReadout_; }
    TintedSlider* importVolumeSlider() const { return volumeSlider_; }

  private:
    QWidget* header();
    QWidget* importVolumeSection();
    void showLibrary();
    void showPlayback();
    void showImportVolume();
    void leave(TrackRowView* row);
    int itemCount(int page) const;
    QWidget* itemAt(int page, int index) const;
    // Puts `item` at `index` of `page`, or at the start of the next page when `index` lies past
    // a full page; `page` and `index` then name where it went.
    void insertItem(int& page, int& index, QWidget* item);
    void dropEmptyPages();
    void noteRowMade();

    VorlixViewModel& model_;
    LabelButton* addAudioButton_ = nullptr;
    YouTubeDownloaderCard* card_ = nullptr;
    QWidget* trackList_ = nullptr;
    QVBoxLayout* trackListLayout_ = nullptr;
    QList<QWidget*> pages_;
    QHash<QUuid, TrackRowView*> rows_;
    int rowsMadeThisTurn_ = 0;
    bool rowsWaiting_ = false;
    // The pictures of removed rows while they fade out in their places.
    QSet<QWidget*> leaving_;
    // The track whose remove button was just pressed: its row leaves with an ease.
    QUuid easedRemoval_;
    QWidget* volumeBlock_ = nullptr;
    TextLabel* volumeReadout_ = nullptr;
    TintedSlider* volumeSlider_ = nullptr;
};

} // namespace vorlix
