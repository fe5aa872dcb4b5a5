#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class QWidget;

namespace vorlix {

class DeskClock;
class DeskTimer;

// How the deck screen comes up, in one place: it is made, its first frame is painted, and
// then what that frame does not need runs step by step in a fixed order, each step on a
// turn of the event loop of its own with timers and paints between, so that a key pressed
// meanwhile waits for one step at most. Once all have run the screen has appeared. Each
// later showing of the screen is an appearance too, and runs again the steps that belong
// to every appearance.
class DeckStartup final : public QObject {
    Q_OBJECT

  public:
    enum class Phase { made, firstFrame, appeared };

    struct Step {
        QString name;
        std::function<void()> run;
        // Runs at every appearance, not only at the first.
        bool everyAppearance = false;
    };

    // Should no frame come (a window the display never exposes), the steps run all the
    // same this long after the screen was shown.
    static constexpr std::chrono::milliseconds frameWait{250};

    // `afterFirstFrame` runs in its order; `screen` is the widget whose first paint is the
    // first frame; `clock` times the wait for a frame.
    DeckStartup(QWidget& screen, DeskClock& clock, std::vector<Step> afterFirstFrame);
    ~DeckStartup() override;

    Phase phase() const { return phase_; }
    // The names of the steps still to run, in their order.
    QStringList pendingSteps() const;

    // The screen was shown (not come back from the task bar): an appearance begins once
    // its next frame is painted.
    void screenShown();
    // Runs the step named `name` now, if it is still to run, instead of in its turn (a
    // caller that needs it before the first frame).
    void runNow(const QString& name);

  signals:
    // An appearance's steps have all run.
    void appeared();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void framePainted();
    void runNextStep();

    QPointer<QWidget> screen_;
    std::vector<Step> steps_;
    // Whether each step still has to run in the appearance under way (or the first one).
    std::vector<bool> pending_;
    Phase phase_ = Phase::made;
    bool waitingForFrame_ = false;
    bool running_ = false;
    std::unique_ptr<DeskTimer> frameWait_;
};

} // namespace vorlix
