// The comparison beside don't-care pixels.
//
// The comparison core combines every pixel x with the repetitions at x - step and
// x + step (two steps inward near the borders). Where one of them is masked, its
// difference would show whatever the mask covers (a fiducial, a stage edge) one step
// beside it: a ghost along the mask's edge. So, after the core, a pixel whose
// repetition one step away is masked takes the repetition two steps away on its
// other side in its place, as a border pixel does:
//
//      x-2s    x-s     x     x+s    x+2s
//       .      [m]     *      o      o     x-s masked: x is compared with x+s and x+2s
//       o       o      *     [m]     .     x+s masked: x is compared with x-s and x-2s
//
// A repetition counts as masked when any pixel its interpolation takes is masked. The
// step, the cross offset and the kernel are those of the comparison: with the default
// settings the pitch and the bilinear translation; with other settings the step
// repeats x pitch, its cross offset and the Cubic or BSpline kernel, sampled exactly as
// the core samples them (the B-spline's coefficients near a mask still carry a share of
// the masked pixels, falling by a factor 3.7 a pixel). With both axes each axis is
// compared beside the mask before the two are combined. With the default settings a
// pixel for which neither repetition (nor its stand-in) is inspected has nothing to be
// compared with and differs by 0; with other settings a pixel is compared, as at their
// borders, only with a pair (one step either side, or two on one side) that is inspected,
// and differs by 0 without one. Pixels whose repetitions are all inspected keep the
// core's difference, bit for bit.
#ifndef VELLUMOR_DONT_CARE_COMPARISON_H
#define VELLUMOR_DONT_CARE_COMPARISON_H

#include <cstdint>
#include <vector>

#include "CComparison.h"
#include "vellumor/Comparison.h"

/* The pixels of the comparison's region that are inspected, one byte each (1: inspected), row by
   row: inspected holds one byte per pixel of the full image, imageWidth pixels a row, and the
   region starts at (regionX, regionY). */
std::vector<std::uint8_t> InspectedRegion(const std::vector<std::uint8_t>& inspected, int imageWidth, int regionX,
                                          int regionY, int regionWidth, int regionHeight);

/* Recomputes difference, the core's difference of comparison.region along one axis (alongX, step
   pixels along it, cross across it, sampled with the interpolation), where a repetition one or two
   steps away takes a pixel that inspectedRegion leaves out. Notes a failure of the imaging layer
   when memory runs out, so that the run reads as failed rather than keep the ghosts. */
void CompareBesideDontCare(CComparison& comparison, ImagingId difference, bool alongX, double step, double cross,
                           vellumor::Interpolation interpolation, const std::vector<std::uint8_t>& inspectedRegion);

#endif
