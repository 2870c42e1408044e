// The line interpolation with 128-bit vectors (two doubles a lane pair), the choice of form and
// width, and the check of the weights.
#include "InterpolationKernel.h"

#include <emmintrin.h>

#include "PixelKernels.h"

namespace ImagingLibrary::detail {
namespace {

/* Four bytes from p as two pairs of doubles: bytes 0, 1 into low, bytes 2, 3 into high. */
inline void LoadFour(const std::uint8_t* p, __m128d& low, __m128d& high) {
    std::int32_t bytes;
    __builtin_memcpy(&bytes, p, sizeof bytes);
    const __m128i zero = _mm_setzero_si128();
    const __m128i words = _mm_unpacklo_epi8(_mm_cvtsi32_si128(bytes), zero);
    const __m128i ints = _mm_unpacklo_epi16(words, zero);
    low = _mm_cvtepi32_pd(ints);
    high = _mm_cvtepi32_pd(_mm_shuffle_epi32(ints, _MM_SHUFFLE(1, 0, 3, 2)));
}

/* floor(wNear * near + wFar * far + 0.5) of two lanes as two 32-bit integers (the value is never
   negative, so truncation is the floor). */
inline __m128i Interpolate(__m128d near, __m128d far, __m128d wNear, __m128d wFar) {
    const __m128d value = _mm_add_pd(_mm_mul_pd(wNear, near), _mm_mul_pd(wFar, far));
    return _mm_cvttpd_epi32(_mm_add_pd(value, _mm_set1_pd(0.5)));
}

/* True when a + b is exactly 1 (the error of the rounded sum, found without loss, is 0). */
bool SumIsExactlyOne(double a, double b) {
    const double sum = a + b;
    const double bPart = sum - a;
    const double error = (a - (sum - bPart)) + (b - bPart);
    return sum == 1.0 && error == 0.0;
}

bool HasWideVectors() {
    static const bool wide = __builtin_cpu_supports("avx2");
    return wide;
}

bool HasWidestVectors() {
    static const bool widest = __builtin_cpu_supports("avx512bw");
    return widest;
}

} // namespace

LineWeights PrepareLineWeights(double wNear, double wFar) {
    LineWeights weights;
    weights.wNear = wNear;
    weights.wFar = wFar;
    if (!HasWideVectors() || !SumIsExactlyOne(wNear, wFar) || !(wFar >= 0.0)) return weights;
    const double scaled = wFar * kFixedOne;
    const long fixedFar = std::lround(scaled);
    if (fixedFar >= kFixedOne) return weights;
    // |d| <= 255 fixed-point steps of error, one more for the double rounding (below 1e-8 of a step).
    const double error = std::fabs(static_cast<double>(fixedFar) - scaled) * 255.0;
    const auto margin = static_cast<std::int32_t>(std::ceil(error)) + 1;
    weights.fixedFar = static_cast<std::int16_t>(fixedFar);
    weights.margin = static_cast<std::int16_t>(margin);
    if (static_cast<double>(fixedFar) == scaled) {
        // wFar = F / 2^15: the double arithmetic is exact, and so is the integer form.
        weights.margin = 0;
        weights.form = LineWeights::Form::Integer;
        return weights;
    }
    weights.form = LineWeights::Form::Integer;
    for (std::int32_t d = -255; d <= 255; ++d) {
        if (NearHalf(d, weights.fixedFar, margin)) weights.form = LineWeights::Form::Checked;
    }
    return weights;
}

void InterpolateLineNarrow(const std::uint8_t* near, const std::uint8_t* far, double wNear, double wFar,
                           std::uint8_t* out, std::size_t n) {
    const __m128d wn = _mm_set1_pd(wNear);
    const __m128d wf = _mm_set1_pd(wFar);
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        __m128d nearLow, nearHigh, farLow, farHigh;
        LoadFour(near + i, nearLow, nearHigh);
        LoadFour(far + i, farLow, farHigh);
        const __m128i low = Interpolate(nearLow, farLow, wn, wf);
        const __m128i high = Interpolate(nearHigh, farHigh, wn, wf);
        // Lanes 0, 1 of each hold the values; saturation to 255 is the kernel's upper bound.
        const __m128i ints = _mm_unpacklo_epi64(low, high);
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(ints, ints), _mm_setzero_si128());
        const std::int32_t four = _mm_cvtsi128_si32(bytes);
        __builtin_memcpy(out + i, &four, sizeof four);
    }
    for (; i < n; ++i) out[i] = InterpolatePixel(near[i], far[i], wNear, wFar);
}

void InterpolateLine(const std::uint8_t* near, const std::uint8_t* far, const LineWeights& weights,
                     std::uint8_t* out, std::size_t n) {
    if (weights.form != LineWeights::Form::Double) {
        InterpolateLineFixed(near, far, weights, out, n);
    } else if (HasWideVectors()) {
        InterpolateLineWide(near, far, weights.wNear, weights.wFar, out, n);
    } else {
        InterpolateLineNarrow(near, far, weights.wNear, weights.wFar, out, n);
    }
}

void InterpolatedMinDifference(const std::uint8_t* c, const std::uint8_t* aNear, const std::uint8_t* aFar,
                               const LineWeights& aWeights, const std::uint8_t* bNear, const std::uint8_t* bFar,
                               const LineWeights& bWeights, std::uint8_t* out, std::size_t n) {
    if (aWeights.form != LineWeights::Form::Double && bWeights.form != LineWeights::Form::Double) {
        if (HasWidestVectors()) {
            InterpolatedMinDifferenceFixed512(c, aNear, aFar, aWeights, bNear, bFar, bWeights, out, n);
        } else {
            InterpolatedMinDifferenceFixed(c, aNear, aFar, aWeights, bNear, bFar, bWeights, out, n);
        }
        return;
    }
    constexpr std::size_t kChunk = 1024;
    std::uint8_t a[kChunk], b[kChunk];
    for (std::size_t i = 0; i < n; i += kChunk) {
        const std::size_t count = std::min(kChunk, n - i);
        InterpolateLine(aNear + i, aFar + i, aWeights, a, count);
        InterpolateLine(bNear + i, bFar + i, bWeights, b, count);
        MinAbsDifference(c + i, a, b, out + i, count);
    }
}

} // namespace ImagingLibrary::detail
