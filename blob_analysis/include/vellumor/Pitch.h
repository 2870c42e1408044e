// The pitch rule of a Run with comparison, for hosts that check a pitch before
// they run: the whole part of the pitch must be at least 1 and three pitches
// must fit the axis.
#ifndef VELLUMOR_PITCH_H
#define VELLUMOR_PITCH_H

#include "Export.h"

namespace vellumor {

/* The whole pitch a Run compares with along an axis of extent pixels, or 0 when the pitch
   compares nothing there (then the run analyses a difference image of 0 everywhere). */
VELLUMOR_API int ComparedWholePitch(double pitch, int extent);

} // namespace vellumor

#endif
