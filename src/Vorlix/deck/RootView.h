#pragma once

#include "Vorlix/model/VorlixViewModel.h"
#include "Vorlix/setup/VorlixSetupController.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QScreen;

namespace vorlix {

class KeyboardVisualizerManager;
class VorlixDeckView;
class VorlixSetupView;

// The window's content. Decides once, when it is made, whether the user first sees the
// setup screen or the deck (setup counts as done when the stored flag "VorlixSetupSeen" is
// true or yt-dlp is found; both are always checked), and cross-fades to the deck when
// setup ends, growing the window to the deck's size where the display allows, as a first
// start does. The screen fills the window: the deck scrolls its own column between a header
// and a footer that stay. The light bar and the key-press bubbles lie over either screen;
// the shared visualizer watches keys while this shows.
class RootView : public QWidget {
    Q_OBJECT

  public:
    static inline const QString title = QStringLiteral("Vorlix");
    static constexpr int defaultWidth = 1100;
    static constexpr int defaultHeight = 860;
    static constexpr int swapMilliseconds = 400;
    static constexpr int lightBarHeight = 6;
    static constexpr int discoLightBarHeight = 12;

    struct Environment {
        // The stored "VorlixSetupSeen" flag (false when absent).
        std::function<bool()> readSetupSeen;
        // Whether yt-dlp is at one of its fixed places.
        std::function<bool()> ytDlpFound;
        // The deck's model environment, asked for when the deck is made.
        std::function<VorlixViewModel::Environment()> deckEnvironment;
        // What the setup screen searches, installs, copies and stores with, asked for when
        // the screen is made.
        std::function<VorlixSetupController::Services()> setupServices;
        KeyboardVisualizerManager* visualizer = nullptr;

        // The user's settings, the yt-dlp resolver's places, the app's model environment,
        // the setup screen's system services and the shared visualizer.
        static Environment system();
    };

    explicit RootView(Environment environment = Environment::system(), QWidget* parent = nullptr);
    ~RootView() override;

    bool setupDone() const { return setupDone_; }
    VorlixDeckView* deckView() const;
    VorlixSetupView* setupView() const;
    // Where the screens lie, under the light bar and the bubbles.
    QWidget* screens() const { return screens_; }

    // True when the yt-dlp resolver finds an executable regular file among `paths` (a
    // directory or a file that cannot run does not count). No program is run.
    static bool ytdlpQuickCheck(const QStringList& paths);
    // The window's first size: the default 1100 × 860 grown to the size the screen asks for
    // (the deck's 1100 × 950, the setup screen's minimum), then kept within the space the
    // display offers.
    static QSize initialWindowSize(const QSize& screenSize, const QSize& available);
    QSize initialWindowSize(const QSize& available) const;
    // The room a window has on `screen`: its available area less the window manager's frame
    // (`frame`: what the frame adds to the window's size).
    static QSize roomOn(const QScreen& screen, const QSize& frame);

    // Lays a layer over both screens: the light bar across the top (6 pixels high, 12 in
    // disco mode, or as high as its size hint says) or the full-window bubble layer.
    // Layers take no clicks. With a visualizer, the root view lays its own two.
    void setLightBar(QWidget* lightBar);
    void setKeyPressLayer(QWidget* layer);
    QWidget* lightBar() const { return lightBar_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void showDeck(bool crossFade);
    void growToTheDeck();
    void placeLayers();

    Environment environment_;
    bool setupDone_ = false;
    QWidget* screens_ = nullptr;
    QPointer<VorlixDeckView> deck_;
    QPointer<VorlixSetupView> setup_;
    QPointer<QWidget> lightBar_;
    QPointer<QWidget> keyPressLayer_;
};

} // namespace vorlix
