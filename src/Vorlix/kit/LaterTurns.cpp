/*
 * Keeps one application-wide queue of work behind a zero-interval single-shot timer.
 * runOnALaterTurn() appends to it, and each timeout skips the pieces whose context has gone, runs
 * the first one left, and restarts the timer only if more wait.
 */
#include "Vorlix/kit/LaterTurns.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <deque>
#include <utility>

namespace vorlix {

namespace {

class LaterTurns : public QObject {
  public:
    explicit LaterTurns(QObject* parent) : QObject(parent) {
        turn_.setSingleShot(true);
        turn_.setInterval(0);
        connect(&turn_, &QTimer::timeout, this, &LaterTurns::runOne);
    }

    void add(QObject* context, std::function<void()> work) {
        waiting_.push_back({QPointer<QObject>(context), std::move(work)});
        turn_.start();
    }

  private:
    struct Piece {
        QPointer<QObject> context;
        std::function<void()> work;
    };

    void runOne() {
        // Work whose owner has gone takes no turn.
        while (!waiting_.empty() && waiting_.front().context.isNull()) {
            waiting_.pop_front();
        }
        if (waiting_.empty()) {
            return;
        }
        Piece piece = std::move(waiting_.front());
        waiting_.pop_front();
        // Restarted before the work runs, so the next piece gets the following timeout whatever
        // this piece does.
        if (!waiting_.empty()) {
            turn_.start();
        }
        piece.work();
    }

    QTimer turn_;
    std::deque<Piece> waiting_;
};

} // namespace

void runOnALaterTurn(QObject* context, std::function<void()> work) {
    // One queue per application, owned by it, so none outlives it.
    static QPointer<LaterTurns> turns;
    // The QPointer turns null once the application deletes the queue, so a later call builds a new
    // one.
    if (turns.isNull()) {
        turns = new LaterTurns(QCoreApplication::instance());
    }
    turns->add(context, std::move(work));
}

} // namespace vorlix
