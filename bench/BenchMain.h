// The main of a Google Benchmark binary, shared by the benchmarks that need
// their own: reads the arguments, registers the cases, runs them.
#ifndef BENCH_BENCH_MAIN_H
#define BENCH_BENCH_MAIN_H

#include <benchmark/benchmark.h>

namespace bench {

/* Runs the cases that registerCases registers; 1 when an argument is unknown or the benchmark
   is not ready (its scratch directory could not be made). */
inline int RunBenchmarks(int argc, char** argv, bool ready, void (*registerCases)()) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (!ready) return 1;
    registerCases();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace bench

#endif
