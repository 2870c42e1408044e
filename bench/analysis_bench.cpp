// BlobAnalysis against the same analysis written directly with OpenCV, on
// periodic images with defects of 1, 4 and 16 megapixels. Benchmark names are
// case/size/side, side "ours" or "opencv"; each "ours" case first checks that
// both sides find the same first blob. OpenCV runs on one thread for both
// sides (an object serves one thread; a host runs one object per thread);
// --cv_threads=N changes that.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

#include "BenchSupport.h"
#include "vellumor/BlobAnalysis.h"

namespace {

using bench::AnalysisCase;

struct Size {
    int side;
    const char* label;
};

constexpr Size kSizes[] = {{1024, "1MP"}, {2048, "4MP"}, {4096, "16MP"}};
constexpr AnalysisCase kCases[] = {AnalysisCase::RunMemory, AnalysisCase::RunFile, AnalysisCase::OnlyMemory,
                                   AnalysisCase::OnlyFile};


void CountPixels(benchmark::State& state, const bench::PreparedImage& p) {
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(p.image.pixels.size()));
}

void BenchOurs(benchmark::State& state, AnalysisCase c, int side) {
    const bench::PreparedImage& p = bench::Prepare(side, bench::SharedScratchPath());
    if (!p.ok) {
        state.SkipWithError("could not write the benchmark files");
        return;
    }
    static std::string message; // SkipWithError keeps the pointer
    message = bench::Disagreement(c, p);
    if (!message.empty()) {
        state.SkipWithError(message.c_str());
        return;
    }
    bench::TimeOurs(state, c, p, 1);
    CountPixels(state, p);
}

void BenchPeer(benchmark::State& state, AnalysisCase c, int side) {
    const bench::PreparedImage& p = bench::Prepare(side, bench::SharedScratchPath());
    if (!p.ok) {
        state.SkipWithError("could not write the benchmark files");
        return;
    }
    bench::TimePeer(state, c, p, 1);
    CountPixels(state, p);
}

void RegisterAll() {
    for (AnalysisCase c : kCases) {
        for (const Size& size : kSizes) {
            const std::string base = std::string(bench::CaseName(c)) + "/" + size.label + "/";
            benchmark::RegisterBenchmark((base + "ours").c_str(), BenchOurs, c, size.side)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
            benchmark::RegisterBenchmark((base + "opencv").c_str(), BenchPeer, c, size.side)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    cv::setNumThreads(bench::TakeCvThreadsOption(argc, argv));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (bench::SharedScratchPath().empty()) return 1;
    RegisterAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
