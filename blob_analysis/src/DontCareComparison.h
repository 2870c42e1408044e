// The comparison beside don't-care pixels.
//
// The comparison core combines every pixel x with the repetitions at x - pitch and
// x + pitch (two pitches inward near the borders). Where one of them is masked, its
// difference would show whatever the mask covers (a fiducial, a stage edge) one pitch
// beside it: a ghost along the mask's edge. So, after the core, a pixel whose
// repetition one pitch away is masked takes the repetition two pitches away on its
// other side in its place, as a border pixel does:
//
//      x-2p    x-p     x     x+p    x+2p
//       .      [m]     *      o      o     x-p masked: x is compared with x+p and x+2p
//       o       o      *     [m]     .     x+p masked: x is compared with x-p and x-2p
//
// A pixel for which neither repetition (nor its stand-in) is inspected has nothing to be
// compared with and differs by 0. Pixels whose repetitions are all inspected keep the
// core's difference, bit for bit.
#ifndef VELLUMOR_DONT_CARE_COMPARISON_H
#define VELLUMOR_DONT_CARE_COMPARISON_H

#include <cstdint>
#include <vector>

#include "CComparison.h"

/* Recomputes comparison.differenceImage where a repetition one or two pitches away along the
   scan axis is not inspected. inspected holds one byte per pixel of the full image (1: inspected),
   imageWidth pixels a row; the comparison's region starts at (regionX, regionY). */
void CompareBesideDontCare(CComparison& comparison, const std::vector<std::uint8_t>& inspected, int imageWidth,
                           int regionX, int regionY);

#endif
