#pragma once

#include <benchmark/benchmark.h>

namespace vorlix::bench {

// Runs the benchmarks the command line asks for, inside the application the caller made.
inline int runBenchmarks(int& argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace vorlix::bench
