// Blob features measured over the runs of a labelling, one accumulator per feature family.
//
// Geometry: pixel (x, y) covers the unit square [x, x+1) x [y, y+1). The
// labelling's maximal horizontal runs are visited once per measurement; every family
// the wanted features need (runs, moments, vertical contacts, Euler number,
// hull corners, grey values) sees each run, and area and bounding box come from
// the labelling itself. A family that no wanted feature needs does not run, so a
// list with only the area costs no pass at all.
#ifndef VELLUMOR_IMAGING_BLOB_FEATURES_H
#define VELLUMOR_IMAGING_BLOB_FEATURES_H

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

#include <opencv2/core.hpp>

#include "BlobEngine.h"
#include "BlobSums.h"
#include "ImagingLibrary.h"
#include "OriginalGrey.h"

namespace ImagingLibrary::detail {

/* The blob feature codes, in FeatureIndex order. */
inline constexpr std::int32_t kFeatureCodes[] = {
    kBlobArea, kBlobPerimeter, kBlobBoxXMin, kBlobBoxYMin, kBlobBoxXMax, kBlobBoxYMax,
    kBlobFeretMinDiameter, kBlobFeretMaxDiameter, kBlobFeretMeanDiameter, kBlobConvexPerimeter,
    kBlobCompactness, kBlobNumberOfHoles, kBlobFeretElongation, kBlobRoughness, kBlobSumPixel,
    kBlobMinPixel, kBlobMaxPixel, kBlobMeanPixel, kBlobSigmaPixel, kBlobCenterOfGravityX,
    kBlobCenterOfGravityY, kBlobSumPixelSquared, kBlobNumberOfRuns,
    kBlobSignedContrast, kBlobOriginalMeanPixel, kBlobOriginalMinPixel, kBlobOriginalMaxPixel,
    kBlobOriginalSigmaPixel,
};

/* Number of blob features. */
constexpr std::size_t kBlobFeatureCount = std::size(kFeatureCodes);

/* Position of a feature code in a FeatureSet and a FeatureTable, -1 for a code that is no feature. */
int FeatureIndex(std::int32_t code);

/* A set of features, by FeatureIndex. */
using FeatureSet = std::bitset<kBlobFeatureCount>;

/* Feature values of the blobs of one labelling. A table that is let go leaves the memory of its
   columns to its thread's next measurement (within a bound), so that the values of the next run
   go into pages that are present already. */
struct FeatureTable {
    FeatureSet measured;                                         // features that have values
    std::array<std::vector<double>, kBlobFeatureCount> values;   // per feature, one per blob in blob order

    FeatureTable() = default;
    FeatureTable(const FeatureTable&) = default;
    FeatureTable(FeatureTable&&) = default;
    FeatureTable& operator=(const FeatureTable&) = default;
    /* Takes other's values; the columns this table had go with other. */
    FeatureTable& operator=(FeatureTable&& other) noexcept;
    ~FeatureTable();

    /* The values of a feature code, null when the code is no feature or was not measured. */
    const std::vector<double>* find(std::int32_t code) const;
};

/* Measures the features of wanted that the table does not hold yet, with feretAngles sampled
   angles (at least 1). Grey features need a grey image: without one (empty matrix) they are not
   measured; a blob pixel that the grey image does not cover counts as grey value 0. */
void MeasureFeatures(const BlobLabels& blobs, const cv::Mat& grey, FeatureSet wanted, int feretAngles,
                     FeatureTable& table);
/* The same, with the images of the original-grey features; without an original image (empty)
   those features are not measured. */
void MeasureFeatures(const BlobLabels& blobs, const cv::Mat& grey, const OriginalImages& original,
                     FeatureSet wanted, int feretAngles, FeatureTable& table);

/* The features that FeaturesFromSums gives: those of the runs, the hull and the grey values. */
FeatureSet FeaturesFromSumsGives();

/* The wanted features (of those FeaturesFromSums gives) of blobs measured one at a time from their
   sums, with feretAngles sampled angles: exactly the values that MeasureFeatures gives the same
   blobs in a labelling, when the sums and corners are taken in the labelling's coordinates. Blob
   b's value of feature code c is values[b * kBlobFeatureCount + FeatureIndex(c)]; features not
   wanted are 0. */
void FeaturesFromSums(const std::vector<BlobSums>& blobs, FeatureSet wanted, int feretAngles,
                      std::vector<double>& values);

} // namespace ImagingLibrary::detail

#endif
