// BlobStream against the whole-image Run on the same 16,384 x 4,096 image (the
// inspection image of the other benchmarks: a pattern repeating every 16 pixels,
// a few hundred defects, fixed threshold), compared along Y as a line-scan web
// is: the stream on one thread and with SetThreads(2), (4) and (8), the lines
// pushed 256 at a time as a camera delivers them. Names are Stream/WIDTHxLINES/side; items are
// pixels, so items per second is the pixel rate. Each stream case first checks
// that it finishes as many blobs as the run keeps.
#include <cstdint>
#include <string>

#include <benchmark/benchmark.h>

#include "BenchMain.h"
#include "BenchSupport.h"
#include "InspectionImage.h"
#include "vellumor/BlobAnalysis.h"
#include "vellumor/BlobStream.h"

namespace {

constexpr int kWidth = 16384;
constexpr int kLines = 4096;
constexpr int kPushLines = 256;
constexpr int kAlongY = 1;

struct Setup {
    bench::GreyImage image;
    std::string features, rule;
    bool ok = false;
};

const Setup& TheSetup() {
    static Setup setup = [] {
        Setup s;
        s.image = bench::MakeInspectionImage(kWidth, kLines);
        s.ok = bench::WriteAnalysisConfig(bench::SharedScratchPath(), s.features, s.rule);
        return s;
    }();
    return setup;
}

void Configure(BlobAnalysis& analysis, const Setup& s) {
    analysis.SelectFeature(s.features.c_str());
    analysis.Select(s.rule.c_str());
}

int WholeImageRun(BlobAnalysis& analysis, const Setup& s) {
    analysis.Run(s.image.pixels.data(), s.image.width, s.image.height, kAlongY, bench::kPitch, 0, bench::kRunThreshold);
    return analysis.GetBlobCount();
}

/* The whole image as a stream; the number of blobs it finished, or a negative code. */
int Stream(BlobStream& stream, const Setup& s) {
    int code = stream.Begin(s.image.width, kAlongY, bench::kPitch, bench::kRunThreshold);
    if (code < 0) return code;
    int blobs = 0;
    for (int line = 0; line < s.image.height; line += kPushLines) {
        code = stream.Push(s.image.pixels.data() + static_cast<std::size_t>(line) * s.image.width, kPushLines);
        if (code < 0) return code;
        blobs += code;
    }
    code = stream.End();
    return code < 0 ? code : blobs + code;
}

void CountPixels(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kWidth) * kLines);
}

void BenchRun(benchmark::State& state) {
    const Setup& s = TheSetup();
    if (!s.ok) return state.SkipWithError("could not write the configuration files");
    BlobAnalysis analysis;
    Configure(analysis, s);
    int kept = WholeImageRun(analysis, s);  // warm-up, as the stream cases have theirs
    for (auto _ : state) kept = WholeImageRun(analysis, s);
    CountPixels(state);
    state.counters["blobs"] = kept;
}

void BenchStream(benchmark::State& state, int threads) {
    const Setup& s = TheSetup();
    if (!s.ok) return state.SkipWithError("could not write the configuration files");
    BlobAnalysis analysis;
    Configure(analysis, s);
    const int kept = WholeImageRun(analysis, s);
    BlobStream stream(analysis);
    stream.SetThreads(threads);
    static std::string message;
    const int finished = Stream(stream, s);
    if (finished != kept) {
        message = "the stream finished " + std::to_string(finished) + " blobs, the run keeps " + std::to_string(kept);
        return state.SkipWithError(message.c_str());
    }
    for (auto _ : state) benchmark::DoNotOptimize(Stream(stream, s));
    CountPixels(state);
    state.counters["blobs"] = finished;
}

void RegisterAll() {
    const std::string base = "Stream/" + std::to_string(kWidth) + "x" + std::to_string(kLines) + "/";
    benchmark::RegisterBenchmark((base + "run").c_str(), BenchRun)->Unit(benchmark::kMillisecond)->UseRealTime();
    for (int threads : {1, 2, 4, 8}) {
        benchmark::RegisterBenchmark((base + "stream" + std::to_string(threads)).c_str(), BenchStream, threads)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
}

} // namespace

int main(int argc, char** argv) {
    return bench::RunBenchmarks(argc, argv, !bench::SharedScratchPath().empty(), RegisterAll);
}
