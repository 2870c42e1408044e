// The sums that a blob's features are computed from, one blob at a time.
//
// Every feature of a blob follows from whole-number sums over its runs (area,
// runs, vertical contacts, touching run pairs, coordinate and grey-value sums,
// extremes, box) and from the end corners of its rows (the convex hull). Sums
// of whole numbers do not depend on the order in which the runs come, so a
// blob built up line by line, and merged with others as it grows, gives the
// same sums as a labelling of the whole image. The per-run terms are written
// here once; the whole-image measurement (BlobFeatures.cpp) adds the same terms.
#ifndef VELLUMOR_IMAGING_BLOB_SUMS_H
#define VELLUMOR_IMAGING_BLOB_SUMS_H

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include <opencv2/core.hpp>

namespace ImagingLibrary::detail {

/* Sum of the x coordinates of the pixels x0..x1 (exact: (x0 + x1) * length is even). */
inline std::int64_t RunSumX(std::int64_t x0, std::int64_t x1) { return (x0 + x1) * (x1 - x0 + 1) / 2; }

/* Sum of the y coordinates of the pixels of a run on row y. */
inline std::int64_t RunSumY(std::int64_t y, std::int64_t x0, std::int64_t x1) { return y * (x1 - x0 + 1); }

/* Vertical contacts between a run x0..x1 and a run a0..a1 of the row above: the columns both
   cover (0 when they touch only diagonally). */
inline std::int64_t RunOverlap(int x0, int x1, int a0, int a1) {
    return std::max(0, std::min(x1, a1) - std::max(x0, a0) + 1);
}

/* The smallest and the largest x of the pixel-square corners of a blob on one horizontal line. */
struct CornerLevel {
    int minX = std::numeric_limits<int>::max();
    int maxX = std::numeric_limits<int>::min();
};

/* What a blob's features are computed from. Coordinates are the blob's own: x a column, y a
   line (64-bit, so that a stream longer than 2^31 lines keeps its box and centre). */
struct BlobSums {
    std::int64_t area = 0;
    std::int64_t runs = 0;
    std::int64_t verticalContacts = 0;  // a pixel and the one above it both in the blob
    std::int64_t runPairs = 0;          // runs of consecutive rows that touch (8-neighbourhood)
    std::int64_t sumX = 0;
    std::int64_t sumY = 0;
    std::int64_t greySum = 0;
    std::int64_t greySumSquared = 0;
    int greyMin = 255;
    int greyMax = 0;
    int left = std::numeric_limits<int>::max();   // box columns, inclusive
    int right = std::numeric_limits<int>::min();
    std::int64_t top = 0;                          // box lines, inclusive
    std::int64_t bottom = 0;
    /* The end corners of the rows (CornerLevel of each corner line, both ends), sorted by y and
       then x, with y counted from cornerBase. */
    std::vector<cv::Point> endCorners;
    std::int64_t cornerBase = 0;
};

} // namespace ImagingLibrary::detail

#endif
