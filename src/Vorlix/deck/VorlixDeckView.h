#pragma once

#include "Vorlix/deck/DeckStartup.h"
#include "Vorlix/kit/FocusBinding.h"
#include "Vorlix/kit/KeptPicture.h"
#include "Vorlix/model/VorlixViewModel.h"

#include <QColor>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

class QPainter;
class QScrollArea;

namespace vorlix {

class DeckFooter;
class DeckHeader;
class DeskTimer;
class GlassPanel;

// The deck screen: it owns the window's one model and hands it to every panel. Between a
// fixed header and footer, a scrolling column holds the seven sections in their order:
// import, deck control, mixer, effects rack, waveform, pads, sequencer. At any window size
// the column alone scrolls: up and down below the deck's full height, and sideways only in
// a window narrower than the deck's width, while header and footer keep their place and
// their controls. When it appears it builds the audio engine, installs the key monitors
// and twice clears the start-up text focus (right after its first frame, so the window
// shows before the engine is built; its start-up says what else waits for that frame);
// it follows the shortcut switch, the URL-focus
// requests and the trainer requests, and asks before a full reset or when yt-dlp must be
// installed. Escape in the link field, or a click anywhere in the window but a text field,
// gives the keys back to the desk.
class VorlixDeckView : public QWidget {
    Q_OBJECT

  public:
    // The deck's size, which it asks its window for: the sections are laid out no narrower
    // than for this width, and below this height the column scrolls.
    static constexpr int minimumWidth = 1100;
    static constexpr int minimumHeight = 950;
    // What the smallest window keeps of the column between header and footer.
    static constexpr int smallestColumnHeight = 160;
    static constexpr int sectionSpacing = 20;
    // The start-up focus clearing: a pass 120 ms after the screen appears, another 350 ms later.
    static constexpr double firstFocusPassSeconds = 0.120;
    static constexpr double secondFocusPassSeconds = 0.350;
    // What the install alert offers to copy: the desktop's own package manager, never a
    // script piped into a shell.
    static inline const QString installCommand = QStringLiteral("sudo apt install yt-dlp ffmpeg");

    explicit VorlixDeckView(VorlixViewModel::Environment environment, QWidget* parent = nullptr);
    ~VorlixDeckView() override;

    VorlixViewModel& model() const { return *model_; }

    // The colour of pad `index` and of the sequencer's row `index`: red, orange, yellow,
    // green, cyan, blue, purple, pink, starting over after eight.
    static QColor padColor(int index);

    // View state the sections share.
    bool eraseCueMode() const { return eraseCueMode_; }
    void setEraseCueMode(bool on);
    bool showResetConfirm() const { return showResetConfirm_; }
    void setShowResetConfirm(bool show);
    bool showKeyboardTrainer() const { return showKeyboardTrainer_; }
    void setShowKeyboardTrainer(bool show);
    // The keyboard focus of the YouTube URL field; the import section binds its field.
    FocusBinding& youtubeFieldFocused() { return youtubeFieldFocused_; }
    // Where the model looks for yt-dlp, so the downloader can watch those folders.
    const QStringList& ytDlpLookupPaths() const { return ytDlpLookupPaths_; }
    bool didClearStartupTextFocus() const { return didClearStartupTextFocus_; }

    DeckHeader* neonHeader() const { return header_; }
    GlassPanel* importSection() const { return importSection_; }
    GlassPanel* mainDeckSection() const { return mainDeckSection_; }
    GlassPanel* mixerStripSection() const { return mixerStripSection_; }
    GlassPanel* effectsRackSection() const { return effectsRackSection_; }
    // The sections below the fold at the desk's starting size: empty until the first frame
    // is up, or until buildLowerSections().
    GlassPanel* waveformSection() const { return waveformSection_; }
    GlassPanel* padsSection() const { return padsSection_; }
    GlassPanel* sequencerSection() const { return sequencerSection_; }
    // Gives the lower sections their content now rather than after the first frame.
    void buildLowerSections();
    const DeckStartup& startup() const { return startup_; }
    DeckFooter* neonFooter() const { return footer_; }
    QScrollArea* sectionColumn() const { return column_; }

    QSize sizeHint() const override { return {minimumWidth, minimumHeight}; }

    // What is presented now, if anything.
    QMessageBox* resetAlert() const { return resetAlert_; }
    QMessageBox* installAlert() const { return installAlert_; }
    QDialog* keyboardTrainer() const { return keyboardTrainer_; }

    // Takes the keyboard focus out of any text field of the deck's window (the link field),
    // so that the keys play the desk again.
    void clearTextFocus();

  signals:
    void eraseCueModeChanged(bool on);
    // The appearance's work is done: engine prepared, monitors installed (and, the first
    // time, everything else that waited for the first frame).
    void appeared();

  protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // What waits for the first frame, in its order.
    static inline const QString appearanceStep = QStringLiteral("engine, monitors and focus");
    static inline const QString lowerSectionsStep = QStringLiteral("lower sections");
    static inline const QString flashWindowsStep = QStringLiteral("flash windows");
    static inline const QString librarySaveStep = QStringLiteral("library save");
    static inline const QString libraryRestoreStep = QStringLiteral("library restore");

    std::vector<DeckStartup::Step> startupSteps();
    void appear();
    void makeLowerSections();
    bool lowerSectionsBelowTheFold() const;
    void paintBackdrop(QPainter& painter) const;
    void handleKeyboardChange();
    void handleDownloadChange();
    void clearStartupYouTubeFieldFocusIfNeeded();
    void clearStartupTextFocusPass(bool last);
    static bool withinTextInput(const QWidget* widget);
    void presentResetAlert();
    void presentInstallAlert();
    void presentKeyboardTrainer();

    QStringList ytDlpLookupPaths_;
    std::unique_ptr<VorlixViewModel> model_;
    bool eraseCueMode_ = false;
    bool showResetConfirm_ = false;
    bool showKeyboardTrainer_ = false;
    FocusBinding youtubeFieldFocused_;
    bool didClearStartupTextFocus_ = false;

    // The model's values as last seen, so the change hooks act on changes only.
    bool seenShortcutsEnabled_;
    qint64 seenFocusTick_;
    bool seenTrainerRequest_;

    DeckHeader* header_ = nullptr;
    QScrollArea* column_ = nullptr;
    GlassPanel* importSection_ = nullptr;
    GlassPanel* mainDeckSection_ = nullptr;
    GlassPanel* mixerStripSection_ = nullptr;
    GlassPanel* effectsRackSection_ = nullptr;
    GlassPanel* waveformSection_ = nullptr;
    GlassPanel* padsSection_ = nullptr;
    GlassPanel* sequencerSection_ = nullptr;
    DeckFooter* footer_ = nullptr;
    QPointer<QMessageBox> resetAlert_;
    QPointer<QMessageBox> installAlert_;
    QPointer<QDialog> keyboardTrainer_;
    std::vector<std::unique_ptr<DeskTimer>> focusPasses_;
    // The gradient and its grid change only with the size: drawn once, then copied.
    KeptPicture backdrop_;
    // Last, so that no step of it outlives what it acts on.
    DeckStartup startup_;
};

} // namespace vorlix
