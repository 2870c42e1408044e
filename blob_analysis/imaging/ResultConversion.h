// How a measured feature value becomes the 32-bit integer that an integer result holds, written
// once for the blob results and for blobs measured one at a time.
#ifndef VELLUMOR_IMAGING_RESULT_CONVERSION_H
#define VELLUMOR_IMAGING_RESULT_CONVERSION_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ImagingLibrary::detail {

/* v rounded to the nearest whole number, halves away from zero, as std::round does, and saturated
   to 32 bits; NaN gives 0. Within the 32-bit range the rounding is done on the truncated value
   (the fraction v - trunc(v) is exact), which needs no call into the maths library. */
inline constexpr double kRoundsBelowInt32 = static_cast<double>(std::numeric_limits<std::int32_t>::min()) - 0.5;
inline constexpr double kRoundsAboveInt32 = static_cast<double>(std::numeric_limits<std::int32_t>::max()) + 0.5;

/* True when v rounds to a 32-bit integer without saturating (false for NaN). */
inline bool RoundsWithinInt32(double v) { return v > kRoundsBelowInt32 && v < kRoundsAboveInt32; }

/* v rounded as SaturatedInt32 does, for a v that RoundsWithinInt32: the truncation and the
   correction both stay within 32 bits. Written without branches, so that loops over many
   values run on whole vectors. */
inline std::int32_t RoundedWithinInt32(double v) {
    const std::int32_t whole = static_cast<std::int32_t>(v);
    const double fraction = v - static_cast<double>(whole);
    return whole + static_cast<std::int32_t>(fraction >= 0.5) - static_cast<std::int32_t>(fraction <= -0.5);
}

inline std::int32_t SaturatedInt32(double v) {
    if (std::isnan(v)) return 0;
    if (v <= kRoundsBelowInt32) return std::numeric_limits<std::int32_t>::min();
    if (v >= kRoundsAboveInt32) return std::numeric_limits<std::int32_t>::max();
    return RoundedWithinInt32(v);
}

#if defined(__SSE2__)
/* Two values rounded as RoundedWithinInt32 does, into out[0] and out[1]; false when either does
   not round within 32 bits (NaN included), and then what is written is not theirs. */
inline bool RoundPairWithinInt32(const double* values, std::int32_t* out) {
    const __m128d v = _mm_loadu_pd(values);
    const __m128d inRange = _mm_and_pd(_mm_cmpgt_pd(v, _mm_set1_pd(kRoundsBelowInt32)),
                                       _mm_cmplt_pd(v, _mm_set1_pd(kRoundsAboveInt32)));
    const __m128d t = _mm_and_pd(v, inRange);
    const __m128i whole = _mm_cvttpd_epi32(t); // truncated, in the low two lanes
    const __m128d fraction = _mm_sub_pd(t, _mm_cvtepi32_pd(whole));
    // All ones (-1) in each lane where the fraction rounds up or down, moved to the low two lanes.
    const __m128i up = _mm_shuffle_epi32(_mm_castpd_si128(_mm_cmpge_pd(fraction, _mm_set1_pd(0.5))), 0x08);
    const __m128i down = _mm_shuffle_epi32(_mm_castpd_si128(_mm_cmple_pd(fraction, _mm_set1_pd(-0.5))), 0x08);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_add_epi32(_mm_sub_epi32(whole, up), down));
    return _mm_movemask_pd(inRange) == 3;
}
#endif

/* SaturatedInt32 of n values into out. Values that round within range (almost all of them) are
   rounded a vector at a time, without branches or calls; when any does not, the block is
   saturated value by value instead. */
inline void SaturatedInt32Block(const double* values, std::size_t n, std::int32_t* out) {
    bool others = false;
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + 2 <= n; i += 2) others |= !RoundPairWithinInt32(values + i, out + i);
#endif
    for (; i < n; ++i) {
        const double v = values[i];
        const bool inRange = RoundsWithinInt32(v);
        others |= !inRange;
        out[i] = RoundedWithinInt32(inRange ? v : 0.0);
    }
    if (!others) return;
    for (i = 0; i < n; ++i) out[i] = SaturatedInt32(values[i]);
}

} // namespace ImagingLibrary::detail

#endif
