/*
 * Checks setupLogLines, which keeps a log's last count lines as a terminal would show them: a
 * carriage return overwrites the open line, CRLF ends one line, trailing blank lines are dropped,
 * and an empty log stays empty.
 */
#include "Vorlix/setup/SetupLogLines.h"

#include <gtest/gtest.h>

namespace vorlix {
namespace {

TEST(SetupLogLines, KeepTheLastLinesAsATerminalShowsThem) {
    const struct {
        const char* name;
        const char* log;
        int count;
        const char* shown;
    } cases[] = {
        {"short", "one\ntwo\n", 4, "one\ntwo"},
        {"long", "1\n2\n3\n4\n5\n6", 3, "4\n5\n6"},
        {"trailing blank lines", "error\n\n  \n", 2, "error"},
        {"progress rewriting itself", "get\n 10%\r 60%\r100%\ndone", 4, "get\n100%\ndone"},
        {"progress line still open", "get\n 10%\r 60%\r", 4, "get\n 60%"},
        {"Windows line ends", "a\r\nb\r\n", 4, "a\nb"},
        {"empty", "", 4, ""},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(setupLogLines(QString::fromUtf8(row.log), row.count), QString::fromUtf8(row.shown));
    }
}

} // namespace
} // namespace vorlix
