#pragma once

#include "Vorlix/model/DeskClock.h"
#include "Vorlix/model/VorlixFlashPresenter.h"
#include "Vorlix/overlays/VorlixPerformModeOverlayView.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QScreen>
#include <QString>
#include <QVariantAnimation>

#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <vector>

namespace vorlix {

// Confirms a performance action with a short flash on every display: a click-through
// window fades in, holds and fades out. Where a compositor blends windows on a display,
// the window covers that whole display and dims it; on a display without one it is an
// opaque card just around its content, centred, since a translucent window over the whole
// display would black it out. Each display is asked on its own. The latest flash wins: it replaces the one
// before at once, while a flash already fading out finishes its fade under the new one. Windows are kept
// hidden and reused, since key repeats flash many times a second. The model's flashes come here in the app.
// Main thread only.
class VorlixOverlayPresenter final : public QObject, public VorlixFlashPresenter {
    Q_OBJECT

  public:
    static constexpr int fadeInMilliseconds = 140;
    static constexpr int fadeOutMilliseconds = 200;

    struct Flash {
        QString title;
        QString subtitle;
        double meter = 0.0;
        QString keyCaption;
        quint64 holdNanoseconds = defaultHoldNanoseconds;
    };
    using ScreenSource = std::function<QList<QScreen*>()>;
    using Backdrop = VorlixPerformModeOverlayView::Backdrop;

    // The one presenter of the process, made on first use.
    static VorlixOverlayPresenter& shared();

    ~VorlixOverlayPresenter() override;

    // Shows the flash on every display; the hold counts from this call. `meter` may be
    // any value (the waves clamp it); an empty `keyCaption` shows no key.
    void flash(const QString& title, const QString& subtitle, double meter, const QString& keyCaption = {},
               quint64 holdNanoseconds = defaultHoldNanoseconds) override;
    // Ends the flash early with the normal fade-out; its pending hide never runs.
    void dismissAll() override;
    // Makes a hidden window for every display with its fonts loaded and its texts drawn
    // once, so that the first flash costs what a later one does.
    void prepare() override;

    // The windows of the flash now shown, one per display in the displays' order; empty
    // once its fade-out has begun.
    QList<VorlixPerformModeOverlayView*> windows() const;
    // The windows of earlier flashes still fading out.
    QList<VorlixPerformModeOverlayView*> fadingWindows() const;
    // Whether overlay windows are on screen (fading in, held or fading out).
    bool isShowing() const;
    bool isHidePending() const { return hideTimer_->isActive(); }
    bool isFadingOut() const { return !fadingFlashes_.empty(); }
    // The values of the last flash, whether or not a display showed it.
    const std::optional<Flash>& lastFlash() const { return lastFlash_; }

    // Where the displays come from; an empty source means the application's screens.
    // Lets tests take displays away.
    void setScreenSource(ScreenSource source);
    // Where the hold is timed; none brings back the system's own clock. Tests hand in a clock
    // they move. A hold still running on the clock before ends at once with the usual fade-out.
    void setClock(std::shared_ptr<DeskClock> clock);

  signals:
    void flashed(QString title, QString subtitle, double meter, QString keyCaption);

  private:
    struct Overlay {
        QPointer<QScreen> screen;
        std::unique_ptr<VorlixPerformModeOverlayView> window;
    };
    // An earlier flash's windows with the fade that takes them out.
    struct FadingFlash {
        std::vector<Overlay> overlays;
        std::unique_ptr<QVariantAnimation> fade;
    };

    VorlixOverlayPresenter();

    std::unique_ptr<VorlixPerformModeOverlayView> takeSpare(QScreen* screen, Backdrop backdrop);
    void decideBackdrops(const QList<QScreen*>& screens);
    void takeWindowsFor(const QList<QScreen*>& screens);
    void placeAndFill(const Overlay& overlay, const QString& title, const QString& subtitle, double meter,
                      const QString& keyCaption);
    void applyOpacity(double opacity);
    void fadeOutAndHide();
    void finishFade(FadingFlash* fading);
    void keepAsSpare(Overlay overlay);
    void dropSparesOutside(const QList<QScreen*>& screens);
    void releaseWindows();

    QList<QScreen*> currentScreens() const;

    // The flash now shown.
    std::vector<Overlay> overlays_;
    // Earlier flashes finishing their fade-out, oldest first.
    std::list<FadingFlash> fadingFlashes_;
    // Fades that have ended, freed on the next call from outside their own signals.
    std::vector<std::unique_ptr<QVariantAnimation>> retiredFades_;
    // Hidden windows ready for the next flash, at most one per display.
    std::vector<Overlay> spares_;
    // Per display, whether its window dims the whole display or is a card, as of the last ask.
    QHash<const QScreen*, Backdrop> backdrops_;
    std::shared_ptr<DeskClock> clock_;
    std::unique_ptr<DeskTimer> hideTimer_;
    QVariantAnimation fadeIn_;
    ScreenSource screenSource_;
    std::optional<Flash> lastFlash_;
};

} // namespace vorlix
