// The 23 blob features that BlobAnalysis knows: name, imaging code, retrieval
// request and the slot of the feature store that keeps the value.
#ifndef VELLUMOR_FEATURE_VOCABULARY_H
#define VELLUMOR_FEATURE_VOCABULARY_H

#include <cstddef>
#include <cstdint>

#include "vellumor/BlobAnalysis.h"

namespace FeatureVocabulary {

/* One known feature. Exactly one of intSlot and floatSlot is set. */
struct FeatureEntry {
    const char* name;                      //!< the imaging layer's constant name, e.g. "M_AREA"
    std::int32_t code;                     //!< feature code of the imaging layer
    std::int32_t request;                  //!< GetBlobResult request: code + the type bit of the slot
    std::int32_t BlobAnalysis::*intSlot;   //!< integer slot of the feature store, or null
    float BlobAnalysis::*floatSlot;        //!< float slot of the feature store, or null
};

/* Number of known features. */
constexpr std::size_t kFeatureCount = 23;

/* The whole table, kFeatureCount entries in vocabulary order. */
const FeatureEntry* Entries();

/* Entry whose name equals name exactly (case-sensitive); null for an unknown name or null. */
const FeatureEntry* FindFeature(const char* name);

/* Entry with the given code; null for a code outside the vocabulary (0 included). */
const FeatureEntry* FindFeatureByCode(std::int32_t code);

/* Position of an entry of the table in vocabulary order, 0 to kFeatureCount - 1. */
std::size_t IndexOf(const FeatureEntry& entry);

/* A 32-bit value of the entry's type (an integer or a float, as GetBlobResult writes it) as the
   float that the answers give: an integer converted to float. */
float AnswerValue(const FeatureEntry& entry, const void* value);

/* Value of the entry's slot in object, an integer slot converted to float. */
float SlotValue(const BlobAnalysis& object, const FeatureEntry& entry);

/* Address of the entry's slot in object, to hand to GetBlobResult as its destination
   (a 32-bit integer for an integer slot, a 32-bit float for a float slot). */
void* SlotAddress(BlobAnalysis& object, const FeatureEntry& entry);

} // namespace FeatureVocabulary

#endif
