#pragma once

#include "Vorlix/kit/KeptPicture.h"
#include "Vorlix/setup/VorlixSetupController.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QVBoxLayout;

namespace vorlix {

// The first-run setup screen, shown before the deck while yt-dlp has not been found and
// setup has not been completed: a dark backdrop with a faint grid and two slowly breathing
// glows, the product's icon and title, and one card for the state of the search
// (VorlixSetupController): checking, found, not found (with the command to copy and a
// one-click install), installing (with its log) or failed. Ending setup stores true under
// "VorlixSetupSeen" and announces setupDone() once; it never goes back. Whatever the screen
// started ends with it.
class VorlixSetupView : public QWidget {
    Q_OBJECT

  public:
    static inline const QString setupSeenKey = VorlixSetupController::setupSeenKey;
    static constexpr int minimumWidth = 700;
    static constexpr int minimumHeight = 560;
    static constexpr int padding = 48;
    static constexpr int contentSpacing = 32;
    // The glows swell for 5 s and fade for 5 s, for as long as the screen shows; a slow
    // change that ten frames a second draw smoothly.
    static constexpr double glowSeconds = 5.0;
    static constexpr double glowFrameSeconds = 0.1;

    explicit VorlixSetupView(
        VorlixSetupController::Services services = VorlixSetupController::Services::system(),
        QWidget* parent = nullptr);
    ~VorlixSetupView() override;

    VorlixSetupController& controller() const { return *controller_; }
    // The card of the current state.
    QWidget* card() const { return card_; }
    QWidget* header() const { return header_; }

    // How far the glows have swollen: 0 dim (before the screen first shows, too), 1 bright.
    double glowLevel() const;
    // The same, `seconds` after the screen first showed: up in 5 s, down in 5 s, eased.
    static double glowLevelAt(double seconds);
    bool isGlowBreathing() const;

    QSize minimumSizeHint() const override;

  signals:
    void setupDone();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void showCard();
    void paintGlows(QPainter& painter) const;
    void paintHeader(QPainter& painter) const;

    std::shared_ptr<DeskClock> clock_;
    VorlixSetupController* controller_;
    QVBoxLayout* content_ = nullptr;
    QWidget* header_ = nullptr;
    QPointer<QWidget> card_;
    SetupState cardState_ = SetupState::checking();
    bool appeared_ = false;
    double appearedAt_ = 0.0;
    std::unique_ptr<DeskTimer> glowTimer_;
    KeptPicture backdrop_;
};

} // namespace vorlix
