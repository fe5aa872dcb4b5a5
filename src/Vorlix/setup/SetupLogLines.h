#pragma once

#include <QString>

namespace vorlix {

// The last `count` lines of an installation's output as a terminal shows them: a carriage
// return starts its line over (a progress line that rewrote itself shows its last state),
// and trailing blank lines are dropped. The installing and failure cards show logs so.
QString setupLogLines(const QString& log, int count);

} // namespace vorlix
