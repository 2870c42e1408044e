// The one-pass interpolated difference with 512-bit vectors, built for AVX-512BW: thirty-two pixels
// at a time in the integer form; a group that a Checked form finds close to a half, and the tail,
// go through the 256-bit kernel.
#include "InterpolationKernel.h"

#include <immintrin.h>

// GCC 12's own _mm512_inserti64x4 and _mm512_castsi256_si512 leave the upper half undefined by
// design, which its flow analysis then reports.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "InterpolationDoubleLanes.h"

namespace ImagingLibrary::detail {
namespace {

constexpr std::size_t kLanes = 32;

/* The integer form of one interpolation of thirty-two pixels, as 16-bit lanes; with a Checked
   form, the lanes that come close to a half take the double arithmetic's values. */
class FixedInterpolation512 {
public:
    explicit FixedInterpolation512(const LineWeights& weights)
        : wNear_(_mm256_set1_pd(weights.wNear)),
          wFar_(_mm256_set1_pd(weights.wFar)),
          fixedFar_(_mm512_set1_epi16(weights.fixedFar)),
          margin_(_mm512_set1_epi16(weights.margin)),
          twoMargins_(_mm512_set1_epi16(static_cast<std::int16_t>(2 * weights.margin))),
          checked_(weights.form == LineWeights::Form::Checked) {}

    __m512i operator()(const std::uint8_t* near, const std::uint8_t* far) const {
        const __m512i a = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(near)));
        const __m512i b = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(far)));
        const __m512i d = _mm512_sub_epi16(b, a);
        const __m512i value = _mm512_add_epi16(a, _mm512_mulhrs_epi16(d, fixedFar_));
        if (!checked_) return value;
        const __m512i mask = _mm512_set1_epi16(static_cast<std::int16_t>(kFixedOne - 1));
        const __m512i half = _mm512_set1_epi16(static_cast<std::int16_t>(kFixedOne / 2));
        const __m512i fraction = _mm512_and_si512(_mm512_add_epi16(_mm512_mullo_epi16(d, fixedFar_), half), mask);
        const __m512i shifted = _mm512_and_si512(_mm512_add_epi16(fraction, margin_), mask);
        const __mmask32 close = _mm512_cmpgt_epi16_mask(twoMargins_, shifted);
        if (close == 0) return value;
        const __m512i exact = _mm512_inserti64x4(_mm512_castsi256_si512(DoubleLanes(near, far, wNear_, wFar_)),
                                                 DoubleLanes(near + 16, far + 16, wNear_, wFar_), 1);
        return _mm512_mask_blend_epi16(close, value, exact);
    }

private:
    __m256d wNear_, wFar_;
    __m512i fixedFar_, margin_, twoMargins_;
    bool checked_;
};

} // namespace

void InterpolatedMinDifferenceFixed512(const std::uint8_t* c, const std::uint8_t* aNear, const std::uint8_t* aFar,
                                       const LineWeights& aWeights, const std::uint8_t* bNear,
                                       const std::uint8_t* bFar, const LineWeights& bWeights, std::uint8_t* out,
                                       std::size_t n) {
    const FixedInterpolation512 interpolateA(aWeights);
    const FixedInterpolation512 interpolateB(bWeights);
    auto thirtyTwo = [&](std::size_t i) {
        const __m512i centre = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(c + i)));
        const __m512i differenceA = _mm512_abs_epi16(_mm512_sub_epi16(centre, interpolateA(aNear + i, aFar + i)));
        const __m512i differenceB = _mm512_abs_epi16(_mm512_sub_epi16(centre, interpolateB(bNear + i, bFar + i)));
        // Every lane lies within 0..255, so narrowing keeps it.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                            _mm512_maskz_cvtepi16_epi8(~__mmask32{0}, _mm512_min_epi16(differenceA, differenceB)));
    };
    std::size_t i = 0;
    for (; i + kLanes <= n; i += kLanes) thirtyTwo(i);
    if (i < n && n >= kLanes) {
        thirtyTwo(n - kLanes); // overlaps the vector before; both write the same values
    } else if (i < n) {
        InterpolatedMinDifferenceFixed(c + i, aNear + i, aFar + i, aWeights, bNear + i, bFar + i, bWeights, out + i,
                                       n - i);
    }
}

} // namespace ImagingLibrary::detail
