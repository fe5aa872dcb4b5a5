#pragma once

#include <functional>

class QObject;

namespace vorlix {

// Runs `work` on a later turn of the main thread's event loop, one piece of work a turn, in the
// order given, and only while `context` still exists. Posted events (QTimer::singleShot(0), a
// queued call) run back to back until none is left, with no turn for timers between: start-up
// work queued that way would hold the desk's clocks, animations and meters for all of it at
// once. Work queued here waits on a timer, so timers and paints have their turn between pieces.
void runOnALaterTurn(QObject* context, std::function<void()> work);

} // namespace vorlix
