/*
 * Keeps the last `count` lines of a log, collapsing each carriage-return rewrite to its final
 * state.
 */
#include "Vorlix/setup/SetupLogLines.h"

#include <QStringList>

namespace vorlix {

QString setupLogLines(const QString& log, int count) {
    QString text = log;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList lines = text.split(u'\n');
    // Blank trailing lines are dropped before counting, so they do not take up the `count` lines.
    while (!lines.isEmpty() && lines.back().trimmed().isEmpty()) {
        lines.removeLast();
    }
    if (lines.size() > count) {
        lines = lines.mid(lines.size() - count);
    }
    for (QString& line : lines) {
        // What a terminal shows of a progress line that rewrote itself.
        const qsizetype lastReturn = line.lastIndexOf(u'\r', line.endsWith(u'\r') ? -2 : -1);
        if (lastReturn >= 0) {
            line = line.mid(lastReturn + 1);
        }
        line.remove(u'\r');
    }
    return lines.join(u'\n');
}

} // namespace vorlix
