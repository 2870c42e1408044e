// The pitch rule of a Run with comparison, for hosts that check a pitch before
// they run: the whole part of the pitch must be at least kMinWholePitch and
// kPitchesPerAxis pitches must fit the axis.
#ifndef VELLUMOR_PITCH_H
#define VELLUMOR_PITCH_H

#include "Export.h"

namespace vellumor {

/* The smallest whole pitch that compares. */
inline constexpr int kMinWholePitch = 1;
/* Pitches that must fit the axis: the comparison looks one pitch before and one after. */
inline constexpr int kPitchesPerAxis = 3;

/* The largest whole pitch that compares along an axis of extent pixels (below kMinWholePitch
   when none does). */
constexpr int LargestComparedPitch(int extent) {
    return extent / kPitchesPerAxis;
}

/* The whole pitch a Run compares with along an axis of extent pixels, or 0 when the pitch
   compares nothing there (then the run analyses a difference image of 0 everywhere). */
VELLUMOR_API int ComparedWholePitch(double pitch, int extent);

} // namespace vellumor

#endif
