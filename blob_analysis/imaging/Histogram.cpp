// Histogram results: 256 grey-level counts of an image.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include <opencv2/core.hpp>

#include "HistogramKernel.h"
#include "ImageObject.h"
#include "ImagingLibrary.h"
#include "Guarded.h"
#include "Registry.h"

namespace ImagingLibrary {
namespace {

constexpr std::int32_t kHistogramEntries = detail::kHistogramLevels;

using detail::WideCounts;

/* The baseline 16-byte vectors of every x86-64 processor. */
struct Sse2 {
    using Vec = __m128i;
    static constexpr std::size_t kBytes = 16;
    static Vec Load(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static Vec Set(int v) { return _mm_set1_epi8(static_cast<char>(v)); }
    static Vec Sub(Vec a, Vec b) { return _mm_sub_epi8(a, b); }
    static Vec And(Vec a, Vec b) { return _mm_and_si128(a, b); }
    static Vec Equal(Vec a, Vec b) { return _mm_cmpeq_epi8(a, b); }
    static bool AllZero(Vec a) { return _mm_movemask_epi8(_mm_cmpeq_epi8(a, _mm_setzero_si128())) == 0xFFFF; }
    static std::uint64_t SumBytes(Vec a) {
        const __m128i sums = _mm_sad_epu8(a, _mm_setzero_si128());
        return static_cast<std::uint64_t>(_mm_cvtsi128_si64(sums)) +
               static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
    }
};

/* Pixels sampled to choose the window, and the share of them it must hold to be used. */
constexpr std::size_t kSamplePixels = 4096;
constexpr double kWindowShare = 0.9;

/* The window of kHistogramWindow levels holding the most of the first pixels, or -1 when it holds
   too few of them for the vector path to pay (an image of widely spread levels). Difference
   images, whose pixels mostly lie near 0, are the ones it serves. */
int ChooseWindow(const cv::Mat& pixels) {
    std::array<std::size_t, kHistogramEntries> sample{};
    std::size_t taken = 0;
    for (int y = 0; y < pixels.rows && taken < kSamplePixels; ++y) {
        const std::uint8_t* row = pixels.ptr<std::uint8_t>(y);
        for (int x = 0; x < pixels.cols && taken < kSamplePixels; ++x, ++taken) ++sample[row[x]];
    }
    std::size_t best = 0;
    int base = 0;
    for (int b = 0; b + detail::kHistogramWindow <= kHistogramEntries; ++b) {
        std::size_t inside = 0;
        for (int level = b; level < b + detail::kHistogramWindow; ++level) inside += sample[level];
        if (inside > best) {
            best = inside;
            base = b;
        }
    }
    return taken > 0 && static_cast<double>(best) >= kWindowShare * static_cast<double>(taken) ? base : -1;
}

/* Counts every pixel into wide, through the window at base when base >= 0. A continuous image is
   counted as one long row: the counts do not depend on where rows end, and a tall narrow image
   then needs no table of row pointers. */
void CountPixels(const cv::Mat& image, int base, WideCounts& wide) {
    const cv::Mat pixels = image.isContinuous() ? image.reshape(1, 1) : image;
    const auto width = static_cast<std::size_t>(pixels.cols);
    auto rowAt = [&pixels](int y) { return pixels.ptr<std::uint8_t>(y); };
    if (base < 0) {
        for (int y = 0; y < pixels.rows; ++y) detail::CountScalar(rowAt(y), width, wide);
        return;
    }
    static const bool wide256 = __builtin_cpu_supports("avx2");
    if (!wide256) {
        detail::CountWindow<Sse2>(base, pixels.rows, width, rowAt, wide);
        return;
    }
    std::vector<const std::uint8_t*> rows(static_cast<std::size_t>(pixels.rows));
    for (int y = 0; y < pixels.rows; ++y) rows[static_cast<std::size_t>(y)] = rowAt(y);
    detail::CountWindowWide(base, rows.data(), pixels.rows, width, wide);
}

struct HistogramObject : detail::Object {
    HistogramObject() : Object(ObjectKind::HistogramResult) {}
    std::array<std::int32_t, kHistogramEntries> counts{};
};

std::shared_ptr<HistogramObject> FindHistogram(ImagingId id) {
    return detail::FindAs<HistogramObject>(id, ObjectKind::HistogramResult);
}

/* Counts per grey level, saturated to 32 bits (only an image of more than 2^31 pixels of one
   level reaches the limit). */
std::array<std::int32_t, kHistogramEntries> CountLevels(const cv::Mat& pixels) {
    WideCounts wide{};
    CountPixels(pixels, ChooseWindow(pixels), wide);
    std::array<std::int32_t, kHistogramEntries> counts{};
    const std::uint64_t limit = std::numeric_limits<std::int32_t>::max();
    for (std::size_t level = 0; level < counts.size(); ++level) {
        const std::uint64_t total = wide[0][level] + wide[1][level] + wide[2][level] + wide[3][level];
        counts[level] = static_cast<std::int32_t>(std::min(total, limit));
    }
    return counts;
}

} // namespace

void AllocHistogramResult(ImagingId system, std::int32_t entries, std::int32_t kind,
                          ImagingId* result) {
    const bool allowed =
        entries == kHistogramEntries && kind == kResultHistogram && detail::Find(system, ObjectKind::System);
    detail::AllocAndPublish<HistogramObject>(allowed, result);
}

void ComputeHistogram(ImagingId image, ImagingId result) {
    auto source = detail::FindImage(image);
    auto histogram = FindHistogram(result);
    if (!source || !histogram) return;
    detail::Guarded([&] { histogram->counts = CountLevels(source->pixels); });
}

void GetResultValues(ImagingId result, std::int32_t /*what*/, std::int32_t* values) {
    auto histogram = FindHistogram(result);
    if (!histogram || !values) return;
    std::copy(histogram->counts.begin(), histogram->counts.end(), values);
}

void FreeResult(ImagingId result) {
    detail::Unregister(result, ObjectKind::HistogramResult);
}

} // namespace ImagingLibrary
