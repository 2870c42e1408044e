// BlobAnalysis against the same analysis written directly with OpenCV, on
// periodic images with defects of 1, 4 and 16 megapixels. Benchmark names are
// case/size/side, side "ours" or "opencv"; each "ours" case first checks that
// both sides find the same first blob. OpenCV runs on one thread for both
// sides (an object serves one thread; a host runs one object per thread);
// --cv_threads=N changes that.
#include <cstdint>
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
/* The larger size that only Run from memory is timed at: the cost per megapixel must stay. */
constexpr Size kLargeSize = {8192, "64MP"};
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

/* Run from memory on the pattern drawn with a fractional pitch, compared with that pitch. */
void BenchFractionalPitch(benchmark::State& state, int side) {
    const bench::PreparedImage& whole = bench::Prepare(side, bench::SharedScratchPath());
    const bench::PreparedImage& p = bench::Prepare(side, bench::SharedScratchPath(), bench::kFractionalPitch);
    static std::string message; // SkipWithError keeps the pointer
    message = bench::PitchDisagreement(whole, p);
    if (!message.empty()) {
        state.SkipWithError(message.c_str());
        return;
    }
    bench::TimeOurs(state, AnalysisCase::RunMemory, p, 1);
    CountPixels(state, p);
}

/* The direct OpenCV pipeline on the same image, with bilinear translations by the fractional pitch. */
void BenchFractionalPeer(benchmark::State& state, int side) {
    const bench::PreparedImage& p = bench::Prepare(side, bench::SharedScratchPath(), bench::kFractionalPitch);
    bench::TimePeer(state, AnalysisCase::RunMemory, p, 1);
    CountPixels(state, p);
}

/* The leaner OpenCV peer of Run from memory. */
void BenchLeanPeer(benchmark::State& state, int side) {
    const bench::PreparedImage& p = bench::Prepare(side, bench::SharedScratchPath());
    bench::OpenCvBaseline peer;
    const bench::FirstBlob full = bench::AnalysePeer(peer, AnalysisCase::RunMemory, p, 0);
    if (!(peer.RunLean(p.view, static_cast<int>(bench::kPitch), bench::kRunThreshold) == full)) {
        state.SkipWithError("the lean peer finds another first blob");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(peer.RunLean(p.view, static_cast<int>(bench::kPitch), bench::kRunThreshold));
    }
    CountPixels(state, p);
}

/* The memory floor of a run: one memcpy of the image reads one whole image and writes another, two
   of the seven passes that the comparison pipeline needs at least; bench/run scales it by 3.5. */
void BenchMemcpy(benchmark::State& state, int side) {
    const bench::PreparedImage& p = bench::Prepare(side, bench::SharedScratchPath());
    std::vector<std::uint8_t> target(p.image.pixels.size());
    std::memcpy(target.data(), p.image.pixels.data(), target.size()); // pages touched before timing
    for (auto _ : state) {
        std::memcpy(target.data(), p.image.pixels.data(), target.size());
        benchmark::ClobberMemory();
    }
    CountPixels(state, p);
}

void Register(const std::string& name, void (*bench)(benchmark::State&, AnalysisCase, int), AnalysisCase c,
              int side) {
    benchmark::RegisterBenchmark(name.c_str(), bench, c, side)->Unit(benchmark::kMillisecond)->UseRealTime();
}

void Register(const std::string& name, void (*bench)(benchmark::State&, int), int side) {
    benchmark::RegisterBenchmark(name.c_str(), bench, side)->Unit(benchmark::kMillisecond)->UseRealTime();
}

void RegisterAll() {
    for (AnalysisCase c : kCases) {
        for (const Size& size : kSizes) {
            const std::string base = std::string(bench::CaseName(c)) + "/" + size.label + "/";
            Register(base + "ours", BenchOurs, c, size.side);
            Register(base + "opencv", BenchPeer, c, size.side);
        }
    }
    const std::string run = bench::CaseName(AnalysisCase::RunMemory);
    Register(run + "/" + kLargeSize.label + "/ours", BenchOurs, AnalysisCase::RunMemory, kLargeSize.side);
    Register(run + "/" + kLargeSize.label + "/opencv", BenchPeer, AnalysisCase::RunMemory, kLargeSize.side);
    for (const Size& size : kSizes) Register(run + "/" + size.label + "/opencv_lean", BenchLeanPeer, size.side);
    for (const Size& size : kSizes) {
        Register(run + "_fractional/" + size.label + "/ours", BenchFractionalPitch, size.side);
        Register(run + "_fractional/" + size.label + "/opencv", BenchFractionalPeer, size.side);
    }
    Register(run + "/" + kLargeSize.label + "/opencv_lean", BenchLeanPeer, kLargeSize.side);
    Register(std::string("Floor/16MP/memcpy"), BenchMemcpy, 4096);
}

} // namespace

int main(int argc, char** argv) {
    cv::setNumThreads(bench::TakeCvThreadsOption(argc, argv));
    return bench::RunBenchmarks(argc, argv, !bench::SharedScratchPath().empty(), RegisterAll);
}
