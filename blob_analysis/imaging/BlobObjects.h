// The blob objects of the registry: the feature list and the blob result.
#ifndef VELLUMOR_IMAGING_BLOB_OBJECTS_H
#define VELLUMOR_IMAGING_BLOB_OBJECTS_H

#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "BlobEngine.h"
#include "BlobFeatures.h"
#include "Registry.h"

namespace ImagingLibrary::detail {

/* Default number of sampled angles of the Feret diameters. */
constexpr int kDefaultFeretAngles = 64;
/* Most sampled angles a result accepts; more would add nothing but time. */
constexpr int kMaxFeretAngles = 3600;

/* The features that CalculateBlobs measures. */
struct BlobFeatureListObject : Object {
    BlobFeatureListObject() : Object(ObjectKind::BlobFeatureList) {}
    FeatureSet features;
};

/* Controls, the labelling of the last CalculateBlobs, its features and the kept blobs. */
struct BlobResultObject : Object {
    BlobResultObject() : Object(ObjectKind::BlobResult) {}
    Foreground foreground = Foreground::NonZero;
    int feretAngles = kDefaultFeretAngles;

    bool calculated = false;   // CalculateBlobs has run
    int measuredAngles = kDefaultFeretAngles; // Feret angles of that run
    std::shared_ptr<const BlobLabels> blobs; // shared with a result that keeps all of them

    cv::Mat grey;              // shares the grey image's pixels, for features measured on demand
    OriginalImages original;   // images of the original-grey features (SetBlobOriginal), shared
    FeatureTable features;     // the listed features, and those measured on demand
    FeatureSet listed;         // the features of the list that were measured: what GetBlobResult gives
    std::vector<bool> kept;    // per blob, in blob order
    bool allKept = true;       // kept holds no false (written with kept)
};

} // namespace ImagingLibrary::detail

#endif
