// Images per second with 1, 2, 4, 8 and all cores' threads, each thread with
// its own BlobAnalysis, against the same work written directly with OpenCV on
// the same number of threads (each with its own buffers), on 4-megapixel
// images, and on small images where the per-image cost of allocating, finding
// and freeing imaging objects weighs most. Benchmark names are
// case/size/side/real_time/threads:N, side "ours" or "opencv"; items per
// second are images per second of all threads together. OpenCV's own thread pool is off for both sides (--cv_threads=N
// changes that), so that N is the number of cores at work.
#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

#include "BenchMain.h"
#include "BenchSupport.h"
#include "vellumor/BlobAnalysis.h"

namespace {

using bench::AnalysisCase;

struct Case {
    AnalysisCase analysis;
    int side;
    const char* label;
};

constexpr Case kCases[] = {
    {AnalysisCase::RunFile, 2048, "4MP"},
    {AnalysisCase::RunMemory, 2048, "4MP"},
    {AnalysisCase::RunMemory, 256, "0.06MP"},
};


/* 1, 2, 4, 8 and the number of cores, each once, in increasing order. */
std::vector<int> ThreadCounts() {
    std::vector<int> counts{1, 2, 4, 8};
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    counts.push_back(cores);
    std::sort(counts.begin(), counts.end());
    counts.erase(std::unique(counts.begin(), counts.end()), counts.end());
    return counts;
}

void BenchOurs(benchmark::State& state, AnalysisCase c, int side) {
    const bench::PreparedImage& p = bench::Prepare(side, bench::SharedScratchPath());
    thread_local std::string message; // SkipWithError keeps the pointer
    message = p.ok ? bench::Disagreement(c, p) : "could not write the benchmark files";
    if (!message.empty()) {
        state.SkipWithError(message.c_str());
        return;
    }
    bench::TimeOurs(state, c, p, state.thread_index()); // threads start on different files
    state.SetItemsProcessed(state.iterations());
}

void BenchPeer(benchmark::State& state, AnalysisCase c, int side) {
    const bench::PreparedImage& p = bench::Prepare(side, bench::SharedScratchPath());
    if (!p.ok) {
        state.SkipWithError("could not write the benchmark files");
        return;
    }
    bench::TimePeer(state, c, p, state.thread_index());
    state.SetItemsProcessed(state.iterations());
}

void RegisterAll() {
    for (const Case& c : kCases) {
        const std::string base = std::string(bench::CaseName(c.analysis)) + "/" + c.label + "/";
        for (int threads : ThreadCounts()) {
            benchmark::RegisterBenchmark((base + "ours").c_str(), BenchOurs, c.analysis, c.side)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->Threads(threads);
            benchmark::RegisterBenchmark((base + "opencv").c_str(), BenchPeer, c.analysis, c.side)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->Threads(threads);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    cv::setNumThreads(bench::TakeCvThreadsOption(argc, argv));
    const bool ready = !bench::SharedScratchPath().empty();
    if (ready) {
        for (const Case& c : kCases) bench::Prepare(c.side, bench::SharedScratchPath()); // before threads share them
    }
    return bench::RunBenchmarks(argc, argv, ready, RegisterAll);
}
