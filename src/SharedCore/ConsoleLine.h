#pragma once

namespace SharedCore::detail {

// One status line of a library component on standard output ("✅ …", "❌ …", "⚠️ …"),
// written at once. Lines are fixed texts or built from fixed parts, never from input data.
void printConsoleLine(const char* line);

} // namespace SharedCore::detail
