// The border strips of the comparison for a pitch that is not a whole number.
//
// A copy of the region translated by one pitch cannot be filled from the region
// in its first (or last) ceil(pitch) columns or rows. With a whole pitch the
// whole-pixel strips two pitches inward hold exactly the repetition there. With
// a fractional pitch they lie 2 * (pitch - whole part) pixels off it, which on a
// textured pattern shows as ghost differences along the borders; so these
// positions are refilled from the region two exact pitches inward, interpolated
// bilinearly as the translation itself is.
#ifndef VELLUMOR_FRACTIONAL_BORDER_STRIPS_H
#define VELLUMOR_FRACTIONAL_BORDER_STRIPS_H

#include "vellumor/ImagingId.h"

/* Along the scan axis (1 = X, 2 = Y) of a width x height region: ahead holds the region at
   position + pitch, behind at position - pitch. For a fractional pitch, the last ceil(pitch)
   positions of ahead receive the region at position - 2 pitch and the first ceil(pitch) of
   behind the region at position + 2 pitch, wherever the region has both pixels of the
   interpolation. A whole pitch changes nothing. */
void FillFractionalBorderStrips(ImagingId region, ImagingId ahead, ImagingId behind, int width, int height,
                                double pitch, int scanDirection);

#endif
