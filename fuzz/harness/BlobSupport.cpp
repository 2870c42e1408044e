/*
 * Configures a blob analysis to compute all known features, then tests its public results against
 * facts that hold for whatever image was run. A harness takes LiveObjects() of the idle object,
 * calls ConfigureAllFeatures(), runs the analysis and passes the idle counts to CheckAfterRun(). A
 * failed condition is recorded in the caller's Checks without leaving the function. Configuration
 * and export both go through files in the current directory.
 */
#include "BlobSupport.h"

#include <cstdint>

#include "ImagingLibrary.h"

namespace fuzzing {

namespace IL = ImagingLibrary;

namespace {

// The order here is the index into ObjectCounts, so the table needs as many entries as that array,
// and kImageKind must stay the position of Image.
const IL::ObjectKind kKinds[] = {
    IL::ObjectKind::Application,     IL::ObjectKind::System,          IL::ObjectKind::Display,
    IL::ObjectKind::Image,           IL::ObjectKind::HistogramResult, IL::ObjectKind::BlobFeatureList,
    IL::ObjectKind::BlobResult,
};
constexpr std::size_t kImageKind = 3;

const char* const kFeatureListFile = "all_features.txt";
const char* const kRuleFile = "keep_all.txt";
const char* const kExportName = "analysed.bmp";
/* "." + "\" + name: the layer reads "\" as a directory separator. */
const char* const kExportPath = "./analysed.bmp";

} // namespace

ObjectCounts LiveObjects() {
    ObjectCounts counts{};
    for (std::size_t i = 0; i < counts.size(); ++i) {
        counts[i] = IL::LiveObjectCount(kKinds[i]);
    }
    return counts;
}

// Both files must be written before the analysis reads them. The rule asks for an area above 0,
// which a blob of a single pixel already meets.
void ConfigureAllFeatures(BlobAnalysis& analysis) {
    std::string list;
    for (const FeatureVocabulary::FeatureEntry& entry : FeatureVocabulary::kEntries) {
        list += std::string(entry.name) + "\n";
    }
    WriteFile(kFeatureListFile, list);
    WriteFile(kRuleFile, "Operation=M_INCLUDE\nFeature=M_AREA\nCondition=M_GREATER\nCondLow=0\nCondHigh=M_NULL\n");
    analysis.SelectFeature(kFeatureListFile);
    analysis.Select(kRuleFile);
    // CheckExport() looks for its file in the current directory, so the analysis has to export
    // there.
    analysis.SetAnalyzedImgDir(".");
}

FeatureValueArray FeatureValues(BlobAnalysis& analysis) {
    FeatureValueArray values{};
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = analysis.GetFeatureValue(FeatureVocabulary::kEntries[i].name);
    }
    return values;
}

void CheckAfterRun(const BlobAnalysis& analysis, const ObjectCounts& idle, const std::string& what,
                   Checks& checks) {
    // A run that holds an analysed image may own one image more than the idle object: 0 idle
    // images become 1, while the other kinds must be back at their idle counts.
    ObjectCounts expected = idle;
    expected[kImageKind] += analysis.analysedImage != 0 ? 1 : 0;
    checks.Require(LiveObjects() == expected, what + ": the run left imaging objects behind");
    checks.Require(analysis.imageSizeX >= 0 && analysis.imageSizeY >= 0, what + ": negative image size");
    // Without an image there are no pixels to count, so the histogram and threshold are not
    // checked.
    if (analysis.analysedImage == 0 || analysis.imageSizeX <= 0 || analysis.imageSizeY <= 0) {
        return;
    }
    std::int64_t pixels = 0;
    for (std::int32_t count : analysis.histogram) {
        checks.Require(count >= 0, what + ": negative histogram count");
        pixels += count;
    }
    // One side is widened first, because the product of two large sides can exceed 32 bits.
    checks.Require(pixels == std::int64_t{analysis.imageSizeX} * analysis.imageSizeY,
                   what + ": the histogram does not count every pixel");
    checks.Require(analysis.threshold >= -5 && analysis.threshold <= 255,
                   what + ": threshold " + std::to_string(analysis.threshold) + " is no grey level");
}

void CheckBlobFeatures(const BlobAnalysis& a, const std::string& what, Checks& checks) {
    if (a.blobArea <= 0) {
        return;
    }
    checks.Require(0 <= a.blobBoxXMin && a.blobBoxXMin <= a.blobBoxXMax && a.blobBoxXMax < a.imageSizeX &&
                       0 <= a.blobBoxYMin && a.blobBoxYMin <= a.blobBoxYMax && a.blobBoxYMax < a.imageSizeY,
                   what + ": the blob's box lies outside the image");
    // Box limits are inclusive: columns 3 to 5 and rows 2 to 3 give 3 * 2 = 6 pixels, so an area
    // of 7 fails.
    const std::int64_t boxArea = std::int64_t{a.blobBoxXMax - a.blobBoxXMin + 1} * (a.blobBoxYMax - a.blobBoxYMin + 1);
    checks.Require(a.blobArea <= boxArea, what + ": the blob's area exceeds its box");
    checks.Require(a.blobBoxXMin <= a.blobCenterOfGravityX && a.blobCenterOfGravityX <= a.blobBoxXMax &&
                       a.blobBoxYMin <= a.blobCenterOfGravityY && a.blobCenterOfGravityY <= a.blobBoxYMax,
                   what + ": the centre of gravity lies outside the box");
    checks.Require(0 <= a.blobMinPixel && a.blobMinPixel <= a.blobMeanPixel && a.blobMeanPixel <= a.blobMaxPixel &&
                       a.blobMaxPixel <= 255,
                   what + ": grey statistics out of order");
    // A run covers at least one pixel, so a blob cannot have more runs than pixels.
    checks.Require(a.blobNumberOfRuns >= 1 && a.blobNumberOfRuns <= a.blobArea && a.blobNumberOfHoles >= 0,
                   what + ": run or hole count out of range");
}

void CheckExport(BlobAnalysis& analysis, const std::string& what, Checks& checks) {
    // A file left by an earlier export could otherwise be read back and pass for this one.
    RemoveFile(kExportPath);
    analysis.SaveAnalysedImage(kExportName);
    // The save is called even when no image exists, but then there is no size to compare.
    if (analysis.analysedImage == 0 || analysis.imageSizeX <= 0 || analysis.imageSizeY <= 0) {
        return;
    }
    checks.Require(IL::InquireImageFile(kExportPath, IL::kFileSizeX, nullptr) == analysis.imageSizeX &&
                       IL::InquireImageFile(kExportPath, IL::kFileSizeY, nullptr) == analysis.imageSizeY,
                   what + ": the exported image does not read back at the run's size");
}

} // namespace fuzzing
