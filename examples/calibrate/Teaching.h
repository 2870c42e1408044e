// Teaching from defect-free reference images: the scan axis, the pitch and the
// lowest fixed threshold at which no reference keeps a blob, each found with the
// library itself (EstimatePitch and Run), so that what the host prints is what
// the inspection will do.
#ifndef EXAMPLES_CALIBRATE_TEACHING_H
#define EXAMPLES_CALIBRATE_TEACHING_H

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "vellumor/Teaching.h"

class BlobAnalysis;

struct Reference {
    std::string name;  // as the user wrote it
    std::string path;  // where the file is
    cv::Mat grey;      // its pixels as the host reads them
};

/* No fixed threshold: the references keep a blob even at 255. */
constexpr int kNoThreshold = 256;

/* Runs the library on the references with fixed settings and looks at what it kept. */
class ReferenceRuns {
public:
    /* analysis must be configured (SelectFeature, Select); folder receives the analysed images. */
    ReferenceRuns(BlobAnalysis& analysis, std::string folder);

    /* True when the image keeps no blob with these settings; nothing when the analysed image
       could not be read back (then nothing may be claimed). */
    std::optional<bool> KeepsNoBlob(const Reference& reference, int direction, double pitch, int threshold);

    /* The lowest fixed threshold at which the image keeps no blob (kNoThreshold: none), found by
       bisection: a higher threshold leaves fewer blob pixels. Nothing when a run could not be read. */
    std::optional<int> LowestCleanThreshold(const Reference& reference, int direction, double pitch);

    /* The estimated pitch of the image along an axis; 0 when it shows no repetition. Each image
       and axis is measured once. */
    double Pitch(const Reference& reference, int direction);

private:
    BlobAnalysis& analysis_;
    std::string folder_;
    std::map<std::pair<std::string, int>, double> pitches_;  // by path and direction
};

/* The default margin: the spread of the references' own lowest clean thresholds, at least
   vellumor::kMinDefaultMargin. A new good image may need about as much more as the references differ among
   themselves. */
int DefaultMargin(const std::vector<int>& thresholds);

/* The number with the fewest decimals (up to vellumor::kPitchDecimals) within
   vellumor::kPitchAccuracy of an estimated pitch. */
double SimplestPitch(double estimate);

/* The median of the pitches and the indices of those further than vellumor::kPitchAgreement from it. */
double MedianPitch(const std::vector<double>& pitches, std::vector<std::size_t>& outliers);

#endif
