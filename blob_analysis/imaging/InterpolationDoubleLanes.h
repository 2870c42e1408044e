// Sixteen pixels of the line interpolation in double arithmetic as 16-bit lanes, for the vector
// kernels built for AVX2 or wider (included by those files only, each building it for its own
// instruction set).
#ifndef VELLUMOR_IMAGING_INTERPOLATION_DOUBLE_LANES_H
#define VELLUMOR_IMAGING_INTERPOLATION_DOUBLE_LANES_H

#include <cstdint>

#include <immintrin.h>

namespace ImagingLibrary::detail {
namespace {

/* Sixteen bytes from p as four vectors of four doubles, in order. */
inline void LoadSixteen(const std::uint8_t* p, __m256d (&lanes)[4]) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m256i first = _mm256_cvtepu8_epi32(bytes);
    const __m256i second = _mm256_cvtepu8_epi32(_mm_unpackhi_epi64(bytes, bytes));
    lanes[0] = _mm256_cvtepi32_pd(_mm256_castsi256_si128(first));
    lanes[1] = _mm256_cvtepi32_pd(_mm256_extracti128_si256(first, 1));
    lanes[2] = _mm256_cvtepi32_pd(_mm256_castsi256_si128(second));
    lanes[3] = _mm256_cvtepi32_pd(_mm256_extracti128_si256(second, 1));
}

/* floor(wNear * near + wFar * far + 0.5) of four lanes as 32-bit integers; the products and the sum
   are rounded separately (no FMA), and the value is never negative, so truncation is the floor. */
inline __m128i InterpolateFour(__m256d near, __m256d far, __m256d wNear, __m256d wFar) {
    const __m256d value = _mm256_add_pd(_mm256_mul_pd(wNear, near), _mm256_mul_pd(wFar, far));
    return _mm256_cvttpd_epi32(_mm256_add_pd(value, _mm256_set1_pd(0.5)));
}

/* Sixteen pixels in double arithmetic, as sixteen 16-bit lanes within 0..255 (saturation to 255 is
   the kernel's upper bound). */
inline __m256i DoubleLanes(const std::uint8_t* near, const std::uint8_t* far, __m256d wn, __m256d wf) {
    __m256d nearLanes[4], farLanes[4];
    LoadSixteen(near, nearLanes);
    LoadSixteen(far, farLanes);
    const __m128i low = _mm_packs_epi32(InterpolateFour(nearLanes[0], farLanes[0], wn, wf),
                                        InterpolateFour(nearLanes[1], farLanes[1], wn, wf));
    const __m128i high = _mm_packs_epi32(InterpolateFour(nearLanes[2], farLanes[2], wn, wf),
                                         InterpolateFour(nearLanes[3], farLanes[3], wn, wf));
    return _mm256_min_epi16(_mm256_set_m128i(high, low), _mm256_set1_epi16(255));
}

} // namespace
} // namespace ImagingLibrary::detail

#endif
