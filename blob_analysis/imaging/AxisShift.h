// One axis of a fractional translation: which source pixels a destination pixel reads and with
// what weight. The bilinear translation and the periodic comparison share it, so both round
// the same way.
#ifndef VELLUMOR_IMAGING_AXIS_SHIFT_H
#define VELLUMOR_IMAGING_AXIS_SHIFT_H

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace ImagingLibrary::detail {

/* Destination index i reads source index i - whole and, with weight fraction, i - whole - 1
   (none when fraction is 0). */
struct AxisShift {
    std::int64_t whole;
    double fraction;
    std::int64_t reach() const { return fraction > 0.0 ? 1 : 0; }
    /* Destination indices whose source indices all lie in 0..sourceSize-1, clipped to the destination. */
    void range(std::int64_t sourceSize, std::int64_t destinationSize, std::int64_t& first,
               std::int64_t& last) const {
        first = std::max<std::int64_t>(0, whole + reach());
        last = std::min<std::int64_t>(destinationSize - 1, sourceSize - 1 + whole);
    }
};

inline AxisShift SplitShift(double shift) {
    const double whole = std::floor(shift);
    return {static_cast<std::int64_t>(whole), shift - whole};
}

} // namespace ImagingLibrary::detail

#endif
