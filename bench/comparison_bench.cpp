// The periodic pattern comparison alone (BlobAnalysis::Comparison on an image already loaded), on
// the benchmark's pattern drawn with the whole pitch 16 and with the fractional pitch, at 1, 4 and
// 16 megapixels. Names are Comparison/size/whole and Comparison/size/fractional; bench/run
// compares the two per megapixel. Comparison/size/fractional_17.3 and _12.34 are pitches whose
// fraction makes exact halves (5 x 0.3, 25 x 0.34), where the integer kernel corrects the rounding
// from its lists. Rows ending in _avx2 keep the kernels to 256 bits, as on a processor without
// AVX-512.
#include <cstdint>
#include <string>

#include <benchmark/benchmark.h>

#include "ImagingLibrary.h"
#include "InspectionImage.h"
#include "InterpolationKernel.h"
#include "ScanDirection.h"
#include "vellumor/BlobAnalysis.h"

namespace IL = ImagingLibrary;

namespace {

struct Size {
    int side;
    const char* label;
};

constexpr Size kSizes[] = {{1024, "1MP"}, {2048, "4MP"}, {4096, "16MP"}};

/* An object set up as Run leaves it just before it compares: the image in srcImage, its size,
   the scan axis and the pitch. */
class LoadedAnalysis {
public:
    LoadedAnalysis(const bench::GreyImage& image, double pitch) {
        analysis_.imageSizeX = image.width;
        analysis_.imageSizeY = image.height;
        analysis_.scanDirection = kScanAlongX;
        analysis_.pitchX = pitch;
        IL::AllocImage(analysis_.milSystem, image.width, image.height, IL::kImageType8Bit,
                       IL::kImageAttributesProcessing, &analysis_.srcImage);
        pixels_ = &image;
    }
    ~LoadedAnalysis() { IL::FreeImage(analysis_.srcImage); }
    LoadedAnalysis(const LoadedAnalysis&) = delete;
    LoadedAnalysis& operator=(const LoadedAnalysis&) = delete;

    /* Puts the image back into srcImage (the comparison replaces it). */
    void Reload() { IL::PutImageData(analysis_.srcImage, 0, 0, pixels_->width, pixels_->height, pixels_->pixels.data()); }
    void Compare() { analysis_.Comparison(); }

private:
    BlobAnalysis analysis_;
    const bench::GreyImage* pixels_ = nullptr;
};

void BenchComparison(benchmark::State& state, int side, double pitch, IL::detail::KernelWidth width) {
    IL::detail::LimitKernelWidth(width);
    const bench::GreyImage image = bench::MakeInspectionImage(side, side, pitch);
    LoadedAnalysis loaded(image, pitch);
    loaded.Reload();
    loaded.Compare(); // warm-up: first touches of memory stay out of the timing
    for (auto _ : state) {
        state.PauseTiming();
        loaded.Reload();
        state.ResumeTiming();
        loaded.Compare();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(side) * side);
    IL::detail::LimitKernelWidth(IL::detail::KernelWidth::Widest);
}

} // namespace

int main(int argc, char** argv) {
    constexpr IL::detail::KernelWidth kWidest = IL::detail::KernelWidth::Widest;
    for (const Size& size : kSizes) {
        const std::string base = std::string("Comparison/") + size.label + "/";
        auto add = [&](const std::string& name, double pitch, IL::detail::KernelWidth width) {
            benchmark::RegisterBenchmark((base + name).c_str(), BenchComparison, size.side, pitch, width)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        };
        add("whole", bench::kPitch, kWidest);
        add("fractional", bench::kFractionalPitch, kWidest);
        for (const char* pitch : {"17.3", "12.34"}) add(std::string("fractional_") + pitch, std::stod(pitch), kWidest);
        add("fractional_avx2", bench::kFractionalPitch, IL::detail::KernelWidth::Wide);
        add("fractional_17.3_avx2", 17.3, IL::detail::KernelWidth::Wide);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
