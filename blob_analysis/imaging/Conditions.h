// The conditions of BinarizeImage and SelectBlobs, written once: whether a value
// meets a condition with its bounds.
#ifndef VELLUMOR_IMAGING_CONDITIONS_H
#define VELLUMOR_IMAGING_CONDITIONS_H

#include <cstdint>

#include "ImagingLibrary.h"

namespace ImagingLibrary::detail {

/* True for a code of the Condition enumeration. */
constexpr bool IsCondition(std::int32_t condition) {
    return condition >= kCondInRange && condition <= kCondLessOrEqual;
}

/* Whether value v meets the condition with bounds low and high (high counts for the two range
   conditions only); false for a code that is no condition. */
constexpr bool ConditionHolds(std::int32_t condition, double v, double low, double high) {
    switch (condition) {
    case kCondInRange: return low <= v && v <= high;
    case kCondOutRange: return v < low || v > high;
    case kCondEqual: return v == low;
    case kCondNotEqual: return v != low;
    case kCondGreater: return v > low;
    case kCondLess: return v < low;
    case kCondGreaterOrEqual: return v >= low;
    case kCondLessOrEqual: return v <= low;
    default: return false;
    }
}

} // namespace ImagingLibrary::detail

#endif
