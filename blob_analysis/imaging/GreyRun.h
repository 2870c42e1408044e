// The grey values of one run of a blob: the sums and extremes that the grey features of the
// difference image and of the original image are both made from.
#ifndef VELLUMOR_IMAGING_GREY_RUN_H
#define VELLUMOR_IMAGING_GREY_RUN_H

#include <algorithm>
#include <cstdint>

#include <opencv2/core.hpp>

namespace ImagingLibrary::detail {

/* Adds the grey values of row y from column x0 to x1 of the 8-bit image to one label's sum, sum of
   squares and extremes; pixels beyond the image count as 0. Returns the last column of the run
   inside the image, below x0 when none is. */
inline int AddGreyRun(const cv::Mat& image, int y, int x0, int x1, std::int64_t& sum, std::int64_t& sumSquared,
                      int& minimum, int& maximum) {
    const int covered = y < image.rows ? std::min(x1, image.cols - 1) : x0 - 1;
    if (covered < x1) minimum = 0;
    if (covered < x0) return covered;
    const std::uint8_t* row = image.ptr<std::uint8_t>(y);
    std::int64_t s = 0;
    std::int64_t s2 = 0;
    int lo = minimum;
    int hi = maximum;
    for (int x = x0; x <= covered; ++x) {
        const int v = row[x];
        s += v;
        s2 += v * v;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    sum += s;
    sumSquared += s2;
    minimum = lo;
    maximum = hi;
    return covered;
}

}  // namespace ImagingLibrary::detail

#endif
