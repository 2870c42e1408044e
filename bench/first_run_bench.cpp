// The cost of a thread's first run against a warm one: a 4 MP Run from memory on
// a thread that has never run before, against the same run on a thread that has
// run it many times. Each new thread does one run, timed inside the thread, and
// ends before the next starts, as short-lived threads of a host or a Python pool
// do. Prints a CSV: case, side, first-run ms (median), warm ms (median), rounds,
// the first run of the first new thread alone (it finds no buffers of an
// ended thread yet, only fresh pages), and the first-run and warm medians
// again with the process bound to one core: a new thread then finds the image
// in the caches the warm thread left, and what remains is the library's own
// cost of a new thread.
//
//   vellumor_first_run_bench [--side=N] [--rounds=N]
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "vellumor/BlobAnalysis.h"

namespace {

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0.0 : (n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2);
}

/* Milliseconds of one Run from memory on a configured object. */
double TimedRun(BlobAnalysis& analysis, const bench::PreparedImage& p) {
    const auto start = std::chrono::steady_clock::now();
    analysis.Run(p.image.pixels.data(), p.image.width, p.image.height, 0, bench::kPitch, 0, bench::kRunThreshold);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}


int Option(int argc, char** argv, const char* name, int fallback) {
    const std::size_t length = std::strlen(name);
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], name, length) == 0 && argv[i][length] == '=') return std::atoi(argv[i] + length + 1);
    }
    return fallback;
}

/* Median first-run and warm milliseconds of rounds new threads, each after its warm run. */
struct Medians {
    double first = 0.0;
    double warm = 0.0;
    double firstThread = 0.0;
};

Medians MeasureRounds(BlobAnalysis& warmAnalysis, const bench::PreparedImage& p, int rounds) {
    std::vector<double> first, warm;
    for (int round = 0; round < rounds; ++round) {
        double fresh = 0.0;
        std::thread thread([&] {
            BlobAnalysis analysis;
            bench::Configure(analysis, p);
            fresh = TimedRun(analysis, p);
        });
        thread.join();
        first.push_back(fresh);
        warm.push_back(TimedRun(warmAnalysis, p));
    }
    return {Median(first), Median(warm), first.front()};
}

/* Binds the calling thread, and the threads it starts later, to the core it runs on; false when
   the system refuses. */
bool StayOnThisCore() {
    const int cpu = sched_getcpu();
    if (cpu < 0) return false;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    return pthread_setaffinity_np(pthread_self(), sizeof(one), &one) == 0;
}

} // namespace

int main(int argc, char** argv) {
    const int side = std::max(64, Option(argc, argv, "--side", 2048));
    const int rounds = std::max(1, Option(argc, argv, "--rounds", 15));
    const bench::PreparedImage& p = bench::Prepare(side, bench::SharedScratchPath());
    if (!p.ok) {
        std::fprintf(stderr, "could not write the benchmark files\n");
        return 1;
    }
    // A thread that has run before in this process, as the pool threads of a host are.
    BlobAnalysis warmAnalysis;
    bench::Configure(warmAnalysis, p);
    for (int i = 0; i < 3; ++i) TimedRun(warmAnalysis, p);

    const Medians across = MeasureRounds(warmAnalysis, p, rounds);
    Medians oneCore;
    if (StayOnThisCore()) {
        for (int i = 0; i < 3; ++i) TimedRun(warmAnalysis, p);
        oneCore = MeasureRounds(warmAnalysis, p, rounds);
    }
    std::printf("case,side,first_ms,warm_ms,rounds,first_thread_ms,one_core_first_ms,one_core_warm_ms\n");
    std::printf("FirstRun,%d,%.4f,%.4f,%d,%.4f,%.4f,%.4f\n", side, across.first, across.warm, rounds, across.firstThread,
                oneCore.first, oneCore.warm);
    return 0;
}
