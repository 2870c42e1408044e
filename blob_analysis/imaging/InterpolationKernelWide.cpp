// The line interpolation with 256-bit vectors, built for AVX2 (no FMA: products and sums are
// rounded separately, as the scalar kernel rounds them): double arithmetic, and the integer form.
#include "InterpolationKernel.h"

#include <immintrin.h>

#include <cstring>

#include "InterpolationDoubleLanes.h"
#include "PixelKernels.h"

namespace ImagingLibrary::detail {
namespace {

constexpr std::size_t kLanes = 16;

/* Sixteen 16-bit lanes as sixteen bytes (every lane within 0..255). */
inline void StoreBytes(std::uint8_t* out, __m256i value) {
    const __m128i bytes = _mm_packus_epi16(_mm256_castsi256_si128(value), _mm256_extracti128_si256(value, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
}

} // namespace

void InterpolateLineWide(const std::uint8_t* near, const std::uint8_t* far, double wNear, double wFar,
                         std::uint8_t* out, std::size_t n) {
    const __m256d wn = _mm256_set1_pd(wNear);
    const __m256d wf = _mm256_set1_pd(wFar);
    std::size_t i = 0;
    for (; i + kLanes <= n; i += kLanes) StoreBytes(out + i, DoubleLanes(near + i, far + i, wn, wf));
    for (; i < n; ++i) out[i] = InterpolatePixel(near[i], far[i], wNear, wFar);
}

namespace {

/* The integer form of one interpolation of sixteen pixels, as 16-bit lanes; with a Checked form,
   the lanes in its window (InWindow) take the double arithmetic's values. */
class FixedInterpolation {
public:
    explicit FixedInterpolation(const LineWeights& weights)
        : wNear_(_mm256_set1_pd(weights.wNear)),
          wFar_(_mm256_set1_pd(weights.wFar)),
          fixedFar_(_mm256_set1_epi16(weights.fixedFar)),
          margin_(_mm256_set1_epi16(weights.margin)),
          window_(_mm256_set1_epi16(weights.window)),
          checked_(weights.form == LineWeights::Form::Checked) {}

    __m256i operator()(const std::uint8_t* near, const std::uint8_t* far) const {
        const __m256i a = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(near)));
        const __m256i b = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(far)));
        const __m256i d = _mm256_sub_epi16(b, a);
        // (d * F + 2^14) >> 15 lies between 0 and d, so the value stays within 0..255.
        const __m256i value = _mm256_add_epi16(a, _mm256_mulhrs_epi16(d, fixedFar_));
        if (!checked_) return value;
        const __m256i mask = _mm256_set1_epi16(static_cast<std::int16_t>(kFixedOne - 1));
        const __m256i half = _mm256_set1_epi16(static_cast<std::int16_t>(kFixedOne / 2));
        const __m256i fraction = _mm256_and_si256(_mm256_add_epi16(_mm256_mullo_epi16(d, fixedFar_), half), mask);
        const __m256i shifted = _mm256_and_si256(_mm256_add_epi16(fraction, margin_), mask);
        const __m256i close = _mm256_cmpgt_epi16(window_, shifted);
        if (_mm256_testz_si256(close, close)) return value;
        return _mm256_blendv_epi8(value, DoubleLanes(near, far, wNear_, wFar_), close);
    }

private:
    __m256d wNear_, wFar_;
    __m256i fixedFar_, margin_, window_;
    bool checked_;
};

/* The inputs' last pixels, padded with 0 to a whole vector, so that the tail runs as one more vector. */
template <int Inputs>
struct PaddedTail {
    PaddedTail(const std::uint8_t* const (&sources)[Inputs], std::size_t count) {
        for (int k = 0; k < Inputs; ++k) std::memcpy(parts[k], sources[k], count);
    }
    std::uint8_t parts[Inputs][kLanes] = {};
    std::uint8_t out[kLanes];
};

} // namespace

void InterpolateLineFixed(const std::uint8_t* near, const std::uint8_t* far, const LineWeights& weights,
                          std::uint8_t* out, std::size_t n) {
    const FixedInterpolation interpolate(weights);
    std::size_t i = 0;
    for (; i + kLanes <= n; i += kLanes) StoreBytes(out + i, interpolate(near + i, far + i));
    if (i < n && n >= kLanes) {
        // The last pixels as a vector that overlaps the one before; both write the same values.
        i = n - kLanes;
        StoreBytes(out + i, interpolate(near + i, far + i));
    } else if (i < n) {
        PaddedTail<2> tail({near + i, far + i}, n - i);
        StoreBytes(tail.out, interpolate(tail.parts[0], tail.parts[1]));
        std::memcpy(out + i, tail.out, n - i);
    }
}

void InterpolatedMinDifferenceFixed(const std::uint8_t* c, const std::uint8_t* aNear, const std::uint8_t* aFar,
                                    const LineWeights& aWeights, const std::uint8_t* bNear,
                                    const std::uint8_t* bFar, const LineWeights& bWeights, std::uint8_t* out,
                                    std::size_t n) {
    const FixedInterpolation interpolateA(aWeights);
    const FixedInterpolation interpolateB(bWeights);
    auto sixteen = [&](const std::uint8_t* centre, const std::uint8_t* an, const std::uint8_t* af,
                       const std::uint8_t* bn, const std::uint8_t* bf, std::uint8_t* to) {
        const __m256i c16 = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(centre)));
        const __m256i differenceA = _mm256_abs_epi16(_mm256_sub_epi16(c16, interpolateA(an, af)));
        const __m256i differenceB = _mm256_abs_epi16(_mm256_sub_epi16(c16, interpolateB(bn, bf)));
        StoreBytes(to, _mm256_min_epi16(differenceA, differenceB));
    };
    std::size_t i = 0;
    for (; i + kLanes <= n; i += kLanes) sixteen(c + i, aNear + i, aFar + i, bNear + i, bFar + i, out + i);
    if (i < n && n >= kLanes) {
        // The last pixels as a vector that overlaps the one before; both write the same values.
        i = n - kLanes;
        sixteen(c + i, aNear + i, aFar + i, bNear + i, bFar + i, out + i);
    } else if (i < n) {
        PaddedTail<5> tail({c + i, aNear + i, aFar + i, bNear + i, bFar + i}, n - i);
        sixteen(tail.parts[0], tail.parts[1], tail.parts[2], tail.parts[3], tail.parts[4], tail.out);
        std::memcpy(out + i, tail.out, n - i);
    }
}

} // namespace ImagingLibrary::detail
