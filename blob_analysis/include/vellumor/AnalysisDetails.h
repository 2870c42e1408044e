// What a host or a language binding may ask about BlobAnalysis beyond its own
// methods: the feature vocabulary (names and whether a feature holds whole
// numbers), the whole pitch a Run compares with, a whole column of the blob
// table at once, and the analysed image of the last run as pixels.
//
//   for (int i = 0; i < vellumor::KnownFeatureCount(); ++i)
//       std::printf("%s %s\n", vellumor::KnownFeatureName(i), vellumor::KnownFeatureIsInteger(i) ? "int" : "float");
#ifndef VELLUMOR_ANALYSIS_DETAILS_H
#define VELLUMOR_ANALYSIS_DETAILS_H

#include "BlobAnalysis.h"
#include "Export.h"

namespace vellumor {

/* Number of blob features the library knows. */
VELLUMOR_API int KnownFeatureCount();
/* Name of the known feature at index, in vocabulary order (e.g. "M_AREA"); null outside
   0 .. KnownFeatureCount() - 1. */
VELLUMOR_API const char* KnownFeatureName(int index);
/* Whether the known feature at index holds whole numbers (false outside the range). */
VELLUMOR_API bool KnownFeatureIsInteger(int index);
/* Number of known features that GetFeatureValue answers: the first ones of the vocabulary. The
   others (SIGNED_CONTRAST, ORIGINAL_*) are answered by the blob table and the defects only. */
VELLUMOR_API int StoredFeatureCount();
/* Index of the known feature of that name (exact, case-sensitive); -1 for an unknown name or null. */
VELLUMOR_API int KnownFeatureIndex(const char* name);

/* The whole pitch a Run compares with along an axis of extent pixels, or 0 when the pitch
   compares nothing there (then the run analyses a difference image of 0 everywhere). */
VELLUMOR_API int ComparedWholePitch(double pitch, int extent);

/* The column of featureName in the blob table for blobs 0 .. count - 1, four bytes a blob, as
   the table holds it: 32-bit integers for an integer feature (exact even where the float of
   GetBlobFeatureValue rounds, beyond 2^24), floats for a float feature (the floats
   GetBlobFeatureValue answers). Blobs beyond the table, an unknown name and a feature the list
   did not name give 0 (all bits clear). One look-up of the name serves the whole column. */
VELLUMOR_API void CopyBlobFeatureColumn(const BlobAnalysis& analysis, const char* featureName, void* values,
                                        int count);

/* The same for the defects of the last run (GetDefectFeatureValue), defects 0 .. count - 1. */
VELLUMOR_API void CopyDefectFeatureColumn(BlobAnalysis& analysis, const char* featureName, void* values,
                                          int count);

/* Width and height of the analysed image of the last run; false, with both 0, before any run
   or when the last run could not allocate it. */
VELLUMOR_API bool AnalysedImageSize(const BlobAnalysis& analysis, int* width, int* height);
/* Copies the analysed image of the last run (kept blobs 255, all else 0) into width x height
   bytes, top row first, no padding; false, writing nothing, when there is none of that size. */
VELLUMOR_API bool CopyAnalysedImage(const BlobAnalysis& analysis, unsigned char* pixels, int width, int height);

} // namespace vellumor

#endif
