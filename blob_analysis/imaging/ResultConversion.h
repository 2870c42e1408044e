// How a measured feature value becomes the 32-bit integer that an integer result holds, written
// once for the blob results and for blobs measured one at a time.
#ifndef VELLUMOR_IMAGING_RESULT_CONVERSION_H
#define VELLUMOR_IMAGING_RESULT_CONVERSION_H

#include <cmath>
#include <cstdint>
#include <limits>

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

} // namespace ImagingLibrary::detail

#endif
