/*
 * Measures reference images by running the library on them and reading back the analysed image it
 * saves. KeepsNoBlob is the single probe: one run at a fixed threshold, then a count of the pixels
 * left in the saved image. LowestCleanThreshold repeats that probe in a bisection, and Pitch keeps
 * its estimates for later calls. The free functions work on the collected numbers alone and yield
 * a rounded pitch, a margin, or a median with its outliers.
 */
#include "Teaching.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>


#include "GreyImageFile.h"
#include "vellumor/BlobAnalysis.h"

namespace {

constexpr char kAnalysedName[] = "reference.bmp";
constexpr int kHighestThreshold = 255;

}  // namespace

// The analysis object is held by reference, so it must outlive this one.
ReferenceRuns::ReferenceRuns(BlobAnalysis& analysis, std::string folder)
    : analysis_(analysis), folder_(std::move(folder)) {
    // Reads the member, because the parameter was moved from in the initializer list.
    analysis_.SetAnalyzedImgDir(folder_.c_str());
}

std::optional<bool> ReferenceRuns::KeepsNoBlob(const Reference& reference, int direction, double pitch,
                                               int threshold) {
    const std::filesystem::path analysed = std::filesystem::path(folder_) / kAnalysedName;
    std::error_code ignored;
    std::filesystem::remove(analysed, ignored);  // a failed export must not pass for this run's
    // The threshold must lie in 0..255: kNoThreshold (256) would wrap to 0 in the cast.
    analysis_.Run(reference.path.c_str(), direction, pitch, 0, static_cast<unsigned char>(threshold));
    analysis_.SaveAnalysedImage(kAnalysedName);
    const cv::Mat kept = ReadGreyImageFile(analysed.string());
    // An image that is absent or of another size proves nothing about this run, so the answer is
    // "unknown" rather than "clean".
    if (kept.empty() || kept.size() != reference.grey.size()) return std::nullopt;
    return cv::countNonZero(kept) == 0;
}

std::optional<int> ReferenceRuns::LowestCleanThreshold(const Reference& reference, int direction, double pitch) {
    // The top is probed first because the bisection takes it as clean and would otherwise end at
    // 255 without proof.
    const std::optional<bool> cleanAtTop = KeepsNoBlob(reference, direction, pitch, kHighestThreshold);
    if (!cleanAtTop) return std::nullopt;
    if (!*cleanAtTop) return kNoThreshold;
    int low = 0;
    int high = kHighestThreshold;  // clean
    // high has been seen clean, and low - 1, once low has moved, has been seen to keep a blob. If
    // 100 is the lowest clean value, the probes are 127, 63, 95, 111, 103, 99, 101 and 100, where
    // both ends meet. A single unreadable run ends the search without a result.
    while (low < high) {
        const int middle = (low + high) / 2;
        const std::optional<bool> clean = KeepsNoBlob(reference, direction, pitch, middle);
        if (!clean) return std::nullopt;
        if (*clean) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    return high;
}

double ReferenceRuns::Pitch(const Reference& reference, int direction) {
    const auto key = std::make_pair(reference.path, direction);
    const auto known = pitches_.find(key);
    // An estimate of 0 is remembered too, so an image without repetition is not measured again.
    if (known != pitches_.end()) return known->second;
    return pitches_[key] = analysis_.EstimatePitch(reference.path.c_str(), direction);
}

double SimplestPitch(double estimate) {
    double scale = 1.0;
    // Tries 0 decimals first, then one more each round. With an accuracy of 0.01, an estimate of
    // 12.496 fails as 12 (off by 0.496) and is returned as 12.5 (off by 0.004).
    for (int decimals = 0; decimals < vellumor::kPitchDecimals; ++decimals, scale *= 10.0) {
        const double rounded = std::round(estimate * scale) / scale;
        if (std::abs(rounded - estimate) <= vellumor::kPitchAccuracy) return rounded;
    }
    // Here scale stands for the full number of decimals; this rounding is returned even if it is
    // not within the accuracy.
    return std::round(estimate * scale) / scale;
}

int DefaultMargin(const std::vector<int>& thresholds) {
    // The list must not be empty, since both iterators are dereferenced. Thresholds 90, 97 and 104
    // spread by 14, which is the margin unless the minimum is larger.
    const auto [lowest, highest] = std::minmax_element(thresholds.begin(), thresholds.end());
    return std::max(vellumor::kMinDefaultMargin, *highest - *lowest);
}

double MedianPitch(const std::vector<double>& pitches, std::vector<std::size_t>& outliers) {
    // Sorts a copy, so that the outlier indices refer to the caller's order.
    std::vector<double> sorted = pitches;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t middle = sorted.size() / 2;
    // An even count takes the mean of the two middle values: 10.0, 10.2, 10.4 and 12.0 give 10.3.
    // The list must hold at least one pitch.
    const double median = sorted.size() % 2 == 1 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2.0;
    outliers.clear();
    for (std::size_t i = 0; i < pitches.size(); ++i) {
        if (std::abs(pitches[i] - median) > vellumor::kPitchAgreement) outliers.push_back(i);
    }
    return median;
}
