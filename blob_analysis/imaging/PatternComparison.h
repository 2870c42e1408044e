// The periodic difference along one axis for any comparison setting: the repetition a step
// away along the axis, moved a cross offset across it, sampled with a bilinear, a cubic (Keys,
// a = -0.5) or a cubic B-spline kernel.
//
// Every pixel is compared with the samples one step before and one step after it; where one of
// them cannot be sampled (a tap of non-zero weight lies outside the image), the two samples on
// the side that exists take their place (one and two steps away), as the border strips of the
// whole-pitch comparison do; a pixel with neither pair has nothing to be compared with and
// differs by 0. A sample is rounded to the nearest grey level (halves up) within 0..255 before
// its absolute difference is taken, and the smaller difference wins.
//
// The B-spline samples the interpolating spline: the image is first turned into spline
// coefficients along each axis on which some sample falls between pixels (the exact recursive
// filter, mirror boundaries).
#ifndef VELLUMOR_IMAGING_PATTERN_COMPARISON_H
#define VELLUMOR_IMAGING_PATTERN_COMPARISON_H

#include <opencv2/core.hpp>

namespace ImagingLibrary::detail {

enum class SampleKernel { Bilinear, Cubic, BSpline };

/* One axis of a comparison: the step between repetitions along it (pixels, at least 1) and how
   far a repetition one step away lies across it. */
struct PatternAxis {
    bool alongX = true;
    double step = 0.0;
    double cross = 0.0;
    SampleKernel kernel = SampleKernel::Bilinear;
};

/* destination (the source's size, sharing no pixels with it) = the difference of every pixel of
   source from its repetitions along the axis. Throws what cv::Mat throws when memory runs out. */
void PatternDifference(const cv::Mat& source, cv::Mat& destination, const PatternAxis& axis);

} // namespace ImagingLibrary::detail

#endif
