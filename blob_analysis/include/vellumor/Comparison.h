// How Run compares the periodic pattern, as an addition to Run(..., direction, pitch, ...):
//
//   vellumor::ComparisonSettings settings;
//   settings.direction = 0;                 // along X, as Run's direction
//   settings.pitch = 23.5;
//   settings.repeats = 2;                   // compare 47 pixels away: a whole number of pixels
//   analysis.Run("part.png", settings, 0, threshold);
//
// The default settings (a pitch and a direction, nothing else) compare exactly as
// Run(file, direction, pitch, ...) does, bit for bit. Otherwise:
// - repeats: every comparison reaches repeats pitches away (the step). With the bilinear
//   kernel and no cross offset, Run with these settings gives what Run with the pitch
//   repeats x pitch gives; where that step is a whole number of pixels, nothing is
//   interpolated at all.
// - interpolation: how a repetition between pixels is sampled. Cubic is Keys' cubic
//   convolution (a = -0.5), BSpline the interpolating cubic spline; both sample textured
//   patterns more faithfully than bilinear, so a fractional pitch leaves less difference.
// - crossOffset: the repetition one pitch along the axis lies this many pixels across it (a
//   small rotation of the part, taught from the references).
// - combine = BothAxes: the pattern repeats along both axes; pitch2 and crossOffset2 are the
//   other axis' pitch and cross offset, and a pixel counts only as far as it differs along
//   both axes (the smaller of the two differences).
// Near a border, where a repetition cannot be sampled, the two repetitions on the side that
// exists (one and two steps away) take the place of the pair, for every setting. Settings
// that cannot compare the image (a step whose whole part is below 1 or above a third of the
// image, or of the inspection region, along the axis; repeats below 1; a cross offset larger
// than the pitch or not finite; an unknown kernel or combination; pitch2 or crossOffset2
// without BothAxes) make the run read as an unusable image.
#ifndef VELLUMOR_COMPARISON_H
#define VELLUMOR_COMPARISON_H

#include "Export.h"

namespace vellumor {

enum class Interpolation { Bilinear, Cubic, BSpline };   // Cubic: Keys, a = -0.5
enum class Combine { Neighbours, BothAxes };              // BothAxes: the pixel must differ along both axes

struct ComparisonSettings {
    int direction = 0;          // as Run
    double pitch = 0;           // as Run
    int repeats = 1;            // compare `repeats` pitches away (a whole-pixel multiple where it is one)
    Interpolation interpolation = Interpolation::Bilinear;
    double crossOffset = 0;     // offset across the axis per pitch, in pixels (taught rotation)
    double pitch2 = 0;          // with Combine::BothAxes: the pitch along the other axis
    double crossOffset2 = 0;
    Combine combine = Combine::Neighbours;
};

/* True when settings compare as Run(..., direction, pitch, ...) does: repeats 1, bilinear, no cross
   offset, one axis. */
VELLUMOR_API bool IsDefaultComparison(const ComparisonSettings& settings);

/* True when the settings are valid and their steps fit an area of width x height pixels (the
   image, or its inspection region): the whole part of repeats x pitch (and of repeats x pitch2
   with BothAxes) is at least 1 and at most a third of the area along its axis. Run refuses an
   image for settings that do not fit, except for the default settings, with which an unfit pitch
   compares nothing, as Run(..., direction, pitch, ...) does. */
VELLUMOR_API bool ComparisonFits(const ComparisonSettings& settings, int width, int height);

} // namespace vellumor

#endif
