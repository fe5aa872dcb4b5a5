#pragma once

#include "Vorlix/model/VorlixFlashPresenter.h"
#include "Vorlix/overlays/VorlixPerformModeOverlayView.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QScreen>
#include <QString>
#include <QTimer>
#include <QVariantAnimation>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vorlix {

// Confirms a performance action with a short flash on every display: a click-through
// window over the whole display fades in, holds and fades out. The latest flash wins:
// it replaces the one before at once. One window per display is kept and reused, since
// key repeats flash many times a second. The model's flashes come here in the app.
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

    // The one presenter of the process, made on first use.
    static VorlixOverlayPresenter& shared();

    ~VorlixOverlayPresenter() override;

    // Shows the flash on every display; the hold counts from this call. `meter` may be
    // any value (the waves clamp it); an empty `keyCaption` shows no key.
    void flash(const QString& title, const QString& subtitle, double meter, const QString& keyCaption = {},
               quint64 holdNanoseconds = defaultHoldNanoseconds) override;
    // Ends the flash early with the normal fade-out; its pending hide never runs.
    void dismissAll() override;

    // The overlay windows, one per display of the last flash, in the displays' order.
    // Hidden between flashes.
    QList<VorlixPerformModeOverlayView*> windows() const;
    // Whether overlay windows are on screen (fading in, held or fading out).
    bool isShowing() const;
    bool isHidePending() const { return hideTimer_.isActive(); }
    bool isFadingOut() const { return fadeOut_.state() == QAbstractAnimation::Running; }
    // The values of the last flash, whether or not a display showed it.
    const std::optional<Flash>& lastFlash() const { return lastFlash_; }

    // Where the displays come from; an empty source means the application's screens.
    // Lets tests take displays away.
    void setScreenSource(ScreenSource source);

  signals:
    void flashed(QString title, QString subtitle, double meter, QString keyCaption);

  private:
    struct Overlay {
        QPointer<QScreen> screen;
        std::unique_ptr<VorlixPerformModeOverlayView> window;
    };

    VorlixOverlayPresenter();

    QList<QScreen*> currentScreens() const;
    void matchWindowsToScreens(const QList<QScreen*>& screens);
    void applyOpacity(double opacity);
    void fadeOutAndHide();
    void releaseWindows();

    std::vector<Overlay> overlays_;
    QTimer hideTimer_;
    QVariantAnimation fadeIn_;
    QVariantAnimation fadeOut_;
    ScreenSource screenSource_;
    std::optional<Flash> lastFlash_;
};

} // namespace vorlix
