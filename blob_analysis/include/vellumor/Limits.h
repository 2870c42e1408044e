// The limits of BlobAnalysis that a host respects, for hosts to check their
// input against before they hand it to the library (the library itself cuts or
// ignores what does not fit, and reports nothing). Each is taken from the fixed
// arrays of the class, so it cannot drift from them. The pixel limit of images
// is a setting of its own (PixelLimit.h).
//
//   if (names.size() > vellumor::kMaxFeatures) ...          // more names than the list holds
//   if (folder.size() > vellumor::kMaxFolderLength) ...     // SetAnalyzedImgDir would cut it
#ifndef VELLUMOR_LIMITS_H
#define VELLUMOR_LIMITS_H

#include <cstddef>
#include <type_traits>

#include "BlobAnalysis.h"

namespace vellumor {

/* Names a feature list holds (the rows of featureNames). */
inline constexpr std::size_t kMaxFeatures = std::extent_v<decltype(BlobAnalysis::featureNames), 0>;
/* Characters of a feature name the object keeps (a row of featureNames less its terminator). */
inline constexpr std::size_t kMaxFeatureNameLength = std::extent_v<decltype(BlobAnalysis::featureNames), 1> - 1;

/* Entries of a rule file (one rule key and value buffer each). */
inline constexpr std::size_t kRuleEntries = std::extent_v<decltype(BlobAnalysis::ruleKeys)>;
/* Bytes of analyzedImgDir and of each rule key and value buffer (heap buffers the object makes). */
inline constexpr std::size_t kTextBufferSize = 100;
/* Characters of a rule entry ("key=value" together) that the rule file format allows. */
inline constexpr std::size_t kMaxRuleEntryLength = 49;
/* Characters of the analysed-image folder the object keeps (SetAnalyzedImgDir cuts the rest). */
inline constexpr std::size_t kMaxFolderLength = kTextBufferSize - 1;

/* Image names the image list holds (imageFileList), over all lists read into one object. */
inline constexpr std::size_t kMaxImageFiles = std::extent_v<decltype(BlobAnalysis::imageFileList)>;

/* Grey levels of the histogram of a run. */
/* Largest feature list, rule file or image list the object reads, in bytes (64 MiB): a larger file,
   and anything that is not a regular file (a pipe, a device, a folder), reads as a missing one. */
inline constexpr std::size_t kMaxTextFileBytes = std::size_t{64} << 20;
inline constexpr std::size_t kGreyLevels = std::extent_v<decltype(BlobAnalysis::histogram)>;
/* The top grey level: a fixed threshold is 0 .. kMaxThreshold, and kept blobs are this grey in the
   analysed image. */
inline constexpr int kMaxThreshold = static_cast<int>(kGreyLevels) - 1;

static_assert(std::extent_v<decltype(BlobAnalysis::ruleValues)> == kRuleEntries,
              "a rule value for every rule key");
static_assert(kMaxRuleEntryLength < kTextBufferSize, "a rule entry's key and value each fit their buffer");

} // namespace vellumor

#endif
