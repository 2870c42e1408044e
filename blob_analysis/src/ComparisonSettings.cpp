// Which comparison settings are the default one, and which can compare an area.
#include <cmath>

#include "vellumor/Comparison.h"
#include "vellumor/Pitch.h"

namespace vellumor {
namespace {

bool KnownInterpolation(Interpolation interpolation) {
    return interpolation == Interpolation::Bilinear || interpolation == Interpolation::Cubic ||
           interpolation == Interpolation::BSpline;
}

bool KnownCombine(Combine combine) { return combine == Combine::Neighbours || combine == Combine::BothAxes; }

/* A cross offset of at most the pitch itself (a rotation below 45 degrees). */
bool CrossOffsetFits(double crossOffset, double pitch) {
    return std::isfinite(crossOffset) && std::fabs(crossOffset) <= pitch;
}

/* The step repeats x pitch fits the extent along its axis. */
bool StepFits(double pitch, int repeats, int extent) {
    return ComparedWholePitch(static_cast<double>(repeats) * pitch, extent) != 0;
}

} // namespace

bool IsDefaultComparison(const ComparisonSettings& s) {
    return s.repeats == 1 && s.interpolation == Interpolation::Bilinear && s.crossOffset == 0.0 && s.pitch2 == 0.0 &&
           s.crossOffset2 == 0.0 && s.combine == Combine::Neighbours;
}

bool ComparisonFits(const ComparisonSettings& s, int width, int height) {
    if (s.repeats < 1 || !KnownInterpolation(s.interpolation) || !KnownCombine(s.combine)) return false;
    const bool alongX = s.direction == 0;
    if (!StepFits(s.pitch, s.repeats, alongX ? width : height) || !CrossOffsetFits(s.crossOffset, s.pitch)) {
        return false;
    }
    if (s.combine == Combine::Neighbours) return s.pitch2 == 0.0 && s.crossOffset2 == 0.0;
    return StepFits(s.pitch2, s.repeats, alongX ? height : width) && CrossOffsetFits(s.crossOffset2, s.pitch2);
}

} // namespace vellumor
