// Helpers of the blob analysis harnesses: the live imaging objects, a full
// configuration, and the checks that hold after any run.
#ifndef FUZZ_BLOB_SUPPORT_H
#define FUZZ_BLOB_SUPPORT_H

#include <array>
#include <cstddef>
#include <string>

#include "FeatureVocabulary.h"
#include "HarnessSupport.h"
#include "vellumor/BlobAnalysis.h"

namespace fuzzing {

/* Live imaging objects, one count per kind of object. */
using ObjectCounts = std::array<std::size_t, 7>;
ObjectCounts LiveObjects();

/* One value per known feature, in vocabulary order. */
using FeatureValueArray = std::array<float, FeatureVocabulary::kFeatureCount>;

/* Writes a feature list of every feature and a rule that keeps every blob, and reads both. */
void ConfigureAllFeatures(BlobAnalysis& analysis);

/* The value of every feature, in vocabulary order. */
FeatureValueArray FeatureValues(BlobAnalysis& analysis);

/* After a run: only the analysed image stays beside the object's context (idle holds the
   counts of the idle object), the histogram counts every pixel and the threshold is a level
   the binarization can use. */
void CheckAfterRun(const BlobAnalysis& analysis, const ObjectCounts& idle, const std::string& what,
                   Checks& checks);

/* The measured blob lies inside the image, and its grey statistics are ordered. */
void CheckBlobFeatures(const BlobAnalysis& analysis, const std::string& what, Checks& checks);

/* Exports the analysed image into the current directory and reads its size back. */
void CheckExport(BlobAnalysis& analysis, const std::string& what, Checks& checks);

} // namespace fuzzing

#endif
