// Grey values of a blob in the image before the comparison: the original's own statistics and
// the signed contrast against the two repetitions the comparison set it against.
//
// The difference image that the grey features are measured on is an absolute difference, so a
// bright defect and a dark one of the same size look alike there. The original image keeps the
// sign: for every blob pixel, original - (before + after) / 2 is positive where the defect is
// brighter than the pattern it breaks and negative where it is darker. Sums are kept in whole
// numbers (twice the contrast, so the halves stay exact) and divided once per blob.
#ifndef VELLUMOR_IMAGING_ORIGINAL_GREY_H
#define VELLUMOR_IMAGING_ORIGINAL_GREY_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "GreyRun.h"

namespace ImagingLibrary::detail {

/* The images a blob result measures its original-grey features on. before and after are the
   repetitions one pitch either side as the comparison used them; both empty when nothing was
   compared, which makes the contrast 0. Every image is 8-bit and as large as the labelled one. */
struct OriginalImages {
    cv::Mat original;
    cv::Mat before;
    cv::Mat after;

    bool empty() const { return original.empty(); }
};

/* Per label: sum, sum of squares, extremes of the original's grey values, and the sum of
   2 * original - before - after. A pixel outside the images counts as 0 in each. */
class OriginalGreyValues {
public:
    OriginalGreyValues(const OriginalImages& images, std::size_t labels)
        : sum(labels, 0), sumSquared(labels, 0), contrast2(labels, 0), minimum(labels, 255),
          maximum(labels, 0), images_(images),
          compared_(!images.before.empty() && !images.after.empty()) {}

    void addRun(std::int32_t label, int y, int x0, int x1) {
        const std::int64_t before = sum[label];
        const int covered = AddGreyRun(images_.original, y, x0, x1, sum[label], sumSquared[label], minimum[label],
                                       maximum[label]);
        if (covered < x0) return;
        const std::int64_t s = sum[label] - before;
        contrast2[label] += 2 * s - (compared_ ? RowSum(images_.before, y, x0, covered) +
                                                     RowSum(images_.after, y, x0, covered)
                                               : 2 * s);
    }

    std::vector<std::int64_t> sum, sumSquared, contrast2;
    std::vector<int> minimum, maximum;

private:
    static std::int64_t RowSum(const cv::Mat& image, int y, int x0, int x1) {
        if (y >= image.rows) return 0;
        const std::uint8_t* row = image.ptr<std::uint8_t>(y);
        std::int64_t s = 0;
        for (int x = x0; x <= std::min(x1, image.cols - 1); ++x) s += row[x];
        return s;
    }

    const OriginalImages& images_;
    bool compared_;
};

} // namespace ImagingLibrary::detail

#endif
