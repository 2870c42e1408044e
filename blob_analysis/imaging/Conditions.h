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

/* Sets keepsMeeting for a selection operation: true when it keeps the blobs that meet the
   condition, false when it keeps the others; returns false for an unknown operation. */
constexpr bool KeepsMeeting(std::int32_t operation, bool& keepsMeeting) {
    switch (operation) {
    case kBlobInclude:
    case kBlobIncludeOnly: keepsMeeting = true; return true;
    case kBlobExclude:
    case kBlobExcludeOnly:
    case kBlobDelete: keepsMeeting = false; return true;
    default: return false;
    }
}

} // namespace ImagingLibrary::detail

#endif
