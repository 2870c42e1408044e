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
inline std::int32_t SaturatedInt32(double v) {
    if (std::isnan(v)) return 0;
    constexpr double kLow = static_cast<double>(std::numeric_limits<std::int32_t>::min()) - 0.5;
    constexpr double kHigh = static_cast<double>(std::numeric_limits<std::int32_t>::max()) + 0.5;
    if (v <= kLow) return std::numeric_limits<std::int32_t>::min();
    if (v >= kHigh) return std::numeric_limits<std::int32_t>::max();
    std::int64_t whole = static_cast<std::int64_t>(v);
    const double fraction = v - static_cast<double>(whole);
    if (fraction >= 0.5) ++whole;
    if (fraction <= -0.5) --whole;
    return static_cast<std::int32_t>(whole);
}

} // namespace ImagingLibrary::detail

#endif
