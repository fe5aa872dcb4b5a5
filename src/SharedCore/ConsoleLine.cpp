#include "SharedCore/ConsoleLine.h"

#include <cstdio>

namespace SharedCore::detail {

void printConsoleLine(const char* line) {
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace SharedCore::detail
