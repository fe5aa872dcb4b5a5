#pragma once

#include <QIcon>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

class QSystemTrayIcon;

namespace SharedCore {

// Makes the running application one that lives in the tray: it keeps running with no
// window open. (This desktop has no dock icon to hide.) The application must exist.
// False, with a console line, when the desktop shows no system tray: a status icon would not
// be seen, so a host that lives only there must show itself some other way.
bool configureAsMenuBarOnlyApp();

// One entry of a tray icon's menu and what it does.
struct StatusMenuItem {
    QString title;
    std::function<void()> action;
};
// Gives the tray icon a menu of these entries; the menu lives as long as the icon.
void setStatusMenu(QSystemTrayIcon& statusItem, const QList<StatusMenuItem>& items);

// Cycles a list of images on a tray icon, one full pass per beat of the tempo. Frames keep
// time from the start of the animation, so the beat does not drift from the tempo.
class AnimatedStatusIcon : public QObject {
    Q_OBJECT
  public:
    static constexpr double defaultBpm = 60.0;
    // Monotonic time; tests hand in a clock they move by hand.
    using Clock = std::function<std::chrono::nanoseconds()>;

    explicit AnimatedStatusIcon(QObject* parent = nullptr);
    void setClock(Clock clock);

    // (Re)starts at the first frame; the interval is 60 / bpm / frames seconds. An empty
    // frame list or a tempo that is not a positive number stops the animation instead.
    virtual void startAnimation(QSystemTrayIcon* statusItem, const QList<QIcon>& frames,
                                double bpm = defaultBpm);
    virtual void updateBPM(QSystemTrayIcon* statusItem, const QList<QIcon>& frames, double bpm);
    // The last frame shown stays on the icon.
    virtual void stopAnimation();

    // One step: shows frame frameIndex modulo the frame count, then counts on.
    void advanceFrame();
    // The timer's action: steps to the frame due at the clock's present moment (a late tick
    // skips the frames it missed), then waits for the next frame's moment.
    void tick();

    bool isRunning() const { return running_; }
    // The timer's wait, in whole milliseconds, from the last start or tick to the next tick.
    std::chrono::milliseconds timerInterval() const { return timer_.intervalAsDuration(); }
    qint64 frameIndex() const { return frameIndex_; }
    // Seconds between frames while running.
    double frameInterval() const { return frameInterval_; }

    // The interval for a tempo and a frame count, or none when either would divide by
    // zero or give no positive interval.
    static std::optional<double> frameIntervalFor(double bpm, qsizetype frameCount);

  private:
    double secondsSinceStart() const;
    void waitForNextFrame();

    Clock clock_;
    QTimer timer_;
    bool running_ = false;
    qint64 frameIndex_ = 0;
    double frameInterval_ = 0.0;
    std::chrono::nanoseconds startedAt_{0};
    QPointer<QSystemTrayIcon> statusItem_;
    QList<QIcon> frames_;
};

inline constexpr double heartSwellAmplitude = 0.2;

// Where frame `index` of `count` draws the heart in a square of edge `size`: it swells to
// 1.2 times at a quarter of the cycle and shrinks to 0.8 at three quarters, centred, cut at
// the edges when larger than the frame.
QRectF heartFrameRect(int index, int count, double size);

// `count` square mask images (the tray draws them in its own colour) of a heart that swells
// and shrinks over one cycle; empty for a count of 0 or less.
QList<QIcon> generateHeartFrames(int count = 8, double size = 18.0);

} // namespace SharedCore
