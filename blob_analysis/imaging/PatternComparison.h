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
// coefficients along each axis on which some sample falls between pixels (the spline's inverse
// filter, mirror boundaries, cut kSplineReach pixels out where its weights fall below 1e-9).
// Every difference therefore reads a bounded neighbourhood (LinesRead), and a band of lines
// cut from a longer image gives its lines that far from the band's ends exactly the whole
// image's differences.
#ifndef VELLUMOR_IMAGING_PATTERN_COMPARISON_H
#define VELLUMOR_IMAGING_PATTERN_COMPARISON_H

#include <cstdint>
#include <memory>
#include <vector>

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

/* The two repetitions a pixel is compared with, by which can be sampled (has[0..3]: two and one
   steps before, one and two steps after): one step either side, else the two after, else the two
   before (indices into has); false when none of these pairs can be, and the pixel differs by 0. */
inline bool ComparedPair(const bool (&has)[4], int& first, int& second) {
    if (has[1] && has[2]) {
        first = 1, second = 2;
    } else if (has[2] && has[3]) {
        first = 2, second = 3;
    } else if (has[1] && has[0]) {
        first = 1, second = 0;
    } else {
        return false;
    }
    return true;
}

/* Pixels on either side of a sample whose grey levels its spline coefficient reads. */
constexpr int kSplineReach = 16;

/* Lines above and below a pixel whose source pixels its difference along the axis can read (taps
   of the repetitions one and two steps away, and what their spline coefficients read). */
std::int64_t LinesRead(const PatternAxis& axis);

/* The repetitions of an axis sampled one pixel at a time, exactly as PatternDifference samples
   them, for the comparison beside pixels that are not inspected. The source must outlive the
   sampler (without a spline it samples the source's own pixels). Throws what cv::Mat throws when
   memory runs out. */
class PatternSampler {
public:
    PatternSampler(const cv::Mat& source, const PatternAxis& axis);
    ~PatternSampler();
    PatternSampler(const PatternSampler&) = delete;
    PatternSampler& operator=(const PatternSampler&) = delete;

    /* Whether every tap of the repetition k steps away (k = -2, -1, 1, 2) from (x, y) lies inside
       the source, so that PatternDifference can sample it. */
    bool Inside(int k, int x, int y) const;
    /* Its grey level, or -1 where it is not Inside or a tap lies on a pixel that inspected (the
       source's size, one byte a pixel, 0: left out) leaves out. */
    int Sample(int k, int x, int y, const cv::Mat& inspected) const;
    /* Where the taps of the repetition k steps away lie relative to the pixel (the same for every pixel). */
    std::vector<cv::Point> TapOffsets(int k) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

/* destination (the source's size, sharing no pixels with it) = the difference of every pixel of
   source from its repetitions along the axis. Throws what cv::Mat throws when memory runs out. */
void PatternDifference(const cv::Mat& source, cv::Mat& destination, const PatternAxis& axis);

} // namespace ImagingLibrary::detail

#endif
