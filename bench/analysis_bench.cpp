// BlobAnalysis against the same analysis written directly with OpenCV, on
// periodic images with defects of 1, 4 and 16 megapixels. Benchmark names are
// case/size/side, side "ours" or "opencv"; each "ours" case first checks that
// both sides find the same first blob. OpenCV runs on one thread for both
// sides (an object serves one thread; a host runs one object per thread);
// --cv_threads=N changes that.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

#include "BenchMain.h"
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

const std::string& ScratchPath() {
    static bench::ScratchDirectory scratch;
    return scratch.path();
}

void CountPixels(benchmark::State& state, const bench::PreparedImage& p) {
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(p.image.pixels.size()));
}

void BenchOurs(benchmark::State& state, AnalysisCase c, int side) {
    const bench::PreparedImage& p = bench::Prepare(side, ScratchPath());
    if (!p.ok) {
        state.SkipWithError("could not write the benchmark files");
        return;
    }
    {
        BlobAnalysis check;
        bench::Configure(check, p);
        bench::OpenCvBaseline peer;
        const bench::FirstBlob ours = bench::AnalyseOurs(check, c, p, 0);
        const bench::FirstBlob theirs = bench::AnalysePeer(peer, c, p, 0);
        if (!(ours == theirs) || !ours.found) {
            static std::string message;
            message = "results differ: ours " + bench::Describe(ours) + "; opencv " + bench::Describe(theirs);
            state.SkipWithError(message.c_str());
            return;
        }
    }
    BlobAnalysis analysis;
    bench::Configure(analysis, p);
    bench::AnalyseOurs(analysis, c, p, 1); // warm-up: first touches of memory stay out of the timing
    int call = 0;
    for (auto _ : state) {
        bench::AnalyseOurs(analysis, c, p, ++call);
    }
    CountPixels(state, p);
}

void BenchPeer(benchmark::State& state, AnalysisCase c, int side) {
    const bench::PreparedImage& p = bench::Prepare(side, ScratchPath());
    if (!p.ok) {
        state.SkipWithError("could not write the benchmark files");
        return;
    }
    bench::OpenCvBaseline peer;
    bench::AnalysePeer(peer, c, p, 1); // warm-up: the peer's buffers persist from here on
    int call = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(bench::AnalysePeer(peer, c, p, ++call));
    }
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

/* Takes --cv_threads=N out of the arguments; 1 when absent. */
int TakeThreadOption(int& argc, char** argv) {
    int threads = 1;
    int kept = 0;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--cv_threads=", 13) == 0) {
            threads = std::atoi(argv[i] + 13);
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    return threads;
}

} // namespace

int main(int argc, char** argv) {
    cv::setNumThreads(TakeThreadOption(argc, argv));
    return bench::RunBenchmarks(argc, argv, !ScratchPath().empty(), RegisterAll);
}
