// The feature vocabulary of vellumor for hosts and language bindings: the
// names a feature list may hold, in vocabulary order, and whether a feature
// holds whole numbers.
//
//   for (int i = 0; i < vellumor::KnownFeatureCount(); ++i)
//       std::printf("%s %s\n", vellumor::KnownFeatureName(i), vellumor::KnownFeatureIsInteger(i) ? "int" : "float");
#ifndef VELLUMOR_FEATURES_H
#define VELLUMOR_FEATURES_H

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

} // namespace vellumor

#endif
