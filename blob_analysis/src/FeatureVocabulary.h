// The blob features that BlobAnalysis knows, written once: name, imaging code,
// retrieval request and the slot of the feature store that keeps the value, and
// so whether the feature holds whole numbers. FeatureLUT, GetFeatureValue, the
// retrieval of a run, the blob table and the public details all read this table.
//
// The first 23 rows are the features the feature store keeps a slot for; FeatureLUT and
// GetFeatureValue know only these. The rows after them (the original image's grey levels and
// the signed contrast) have no slot: the blob table, the defects and the hosts give them.
//
// Adding a feature: its row below, its slot in the feature store of BlobAnalysis (or none, at
// the end) and its measurement in the imaging layer (code and accumulator).
#ifndef VELLUMOR_FEATURE_VOCABULARY_H
#define VELLUMOR_FEATURE_VOCABULARY_H

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "ImagingLibrary.h"
#include "vellumor/BlobAnalysis.h"

namespace FeatureVocabulary {

/* One known feature. At most one of intSlot and floatSlot is set; the type bit of request says
   whether the feature holds whole numbers. */
struct FeatureEntry {
    const char* name;                      //!< the imaging layer's constant name, e.g. "M_AREA"
    std::int32_t code;                     //!< feature code of the imaging layer
    std::int32_t request;                  //!< GetBlobResult request: code + the type bit of the slot
    std::int32_t BlobAnalysis::*intSlot;   //!< integer slot of the feature store, or null
    float BlobAnalysis::*floatSlot;        //!< float slot of the feature store, or null
};

/* A feature kept in an integer slot: GetBlobResult writes it as a 32-bit integer. */
constexpr FeatureEntry IntFeature(const char* name, std::int32_t code, std::int32_t BlobAnalysis::*slot) {
    return FeatureEntry{name, code, code + ImagingLibrary::kResultTypeInt32, slot, nullptr};
}

/* A feature without a slot, given by the blob table only, as an integer or a float. */
constexpr FeatureEntry TableFeature(const char* name, std::int32_t code, bool integer) {
    return FeatureEntry{name, code,
                        code + (integer ? ImagingLibrary::kResultTypeInt32 : ImagingLibrary::kResultTypeFloat),
                        nullptr, nullptr};
}

/* A feature kept in a float slot: GetBlobResult writes it as a 32-bit float. */
constexpr FeatureEntry FloatFeature(const char* name, std::int32_t code, float BlobAnalysis::*slot) {
    return FeatureEntry{name, code, code + ImagingLibrary::kResultTypeFloat, nullptr, slot};
}

/* The vocabulary, in vocabulary order (the order the public details list the features in). */
inline constexpr FeatureEntry kEntries[] = {
    IntFeature("M_AREA", ImagingLibrary::kBlobArea, &BlobAnalysis::blobArea),
    IntFeature("M_PERIMETER", ImagingLibrary::kBlobPerimeter, &BlobAnalysis::blobPerimeter),
    IntFeature("M_BOX_X_MIN", ImagingLibrary::kBlobBoxXMin, &BlobAnalysis::blobBoxXMin),
    IntFeature("M_BOX_Y_MIN", ImagingLibrary::kBlobBoxYMin, &BlobAnalysis::blobBoxYMin),
    IntFeature("M_BOX_X_MAX", ImagingLibrary::kBlobBoxXMax, &BlobAnalysis::blobBoxXMax),
    IntFeature("M_BOX_Y_MAX", ImagingLibrary::kBlobBoxYMax, &BlobAnalysis::blobBoxYMax),
    IntFeature("M_FERET_MIN_DIAMETER", ImagingLibrary::kBlobFeretMinDiameter, &BlobAnalysis::blobFeretMinDiameter),
    IntFeature("M_FERET_MAX_DIAMETER", ImagingLibrary::kBlobFeretMaxDiameter, &BlobAnalysis::blobFeretMaxDiameter),
    FloatFeature("M_FERET_MEAN_DIAMETER", ImagingLibrary::kBlobFeretMeanDiameter,
                 &BlobAnalysis::blobFeretMeanDiameter),
    FloatFeature("M_CONVEX_PERIMETER", ImagingLibrary::kBlobConvexPerimeter, &BlobAnalysis::blobConvexPerimeter),
    FloatFeature("M_COMPACTNESS", ImagingLibrary::kBlobCompactness, &BlobAnalysis::blobCompactness),
    IntFeature("M_NUMBER_OF_HOLES", ImagingLibrary::kBlobNumberOfHoles, &BlobAnalysis::blobNumberOfHoles),
    FloatFeature("M_FERET_ELONGATION", ImagingLibrary::kBlobFeretElongation, &BlobAnalysis::blobFeretElongation),
    FloatFeature("M_ROUGHNESS", ImagingLibrary::kBlobRoughness, &BlobAnalysis::blobRoughness),
    IntFeature("M_SUM_PIXEL", ImagingLibrary::kBlobSumPixel, &BlobAnalysis::blobSumPixel),
    IntFeature("M_MIN_PIXEL", ImagingLibrary::kBlobMinPixel, &BlobAnalysis::blobMinPixel),
    IntFeature("M_MAX_PIXEL", ImagingLibrary::kBlobMaxPixel, &BlobAnalysis::blobMaxPixel),
    IntFeature("M_MEAN_PIXEL", ImagingLibrary::kBlobMeanPixel, &BlobAnalysis::blobMeanPixel),
    FloatFeature("M_SIGMA_PIXEL", ImagingLibrary::kBlobSigmaPixel, &BlobAnalysis::blobSigmaPixel),
    IntFeature("M_CENTER_OF_GRAVITY_X", ImagingLibrary::kBlobCenterOfGravityX, &BlobAnalysis::blobCenterOfGravityX),
    IntFeature("M_CENTER_OF_GRAVITY_Y", ImagingLibrary::kBlobCenterOfGravityY, &BlobAnalysis::blobCenterOfGravityY),
    FloatFeature("M_SUM_PIXEL_SQUARED", ImagingLibrary::kBlobSumPixelSquared, &BlobAnalysis::blobSumPixelSquared),
    IntFeature("M_NUMBER_OF_RUNS", ImagingLibrary::kBlobNumberOfRuns, &BlobAnalysis::blobNumberOfRuns),
    // Measured on the image before the comparison (for OnlyBlobAnalysis, the image itself).
    TableFeature("SIGNED_CONTRAST", ImagingLibrary::kBlobSignedContrast, false),
    TableFeature("ORIGINAL_MEAN_PIXEL", ImagingLibrary::kBlobOriginalMeanPixel, false),
    TableFeature("ORIGINAL_MIN_PIXEL", ImagingLibrary::kBlobOriginalMinPixel, true),
    TableFeature("ORIGINAL_MAX_PIXEL", ImagingLibrary::kBlobOriginalMaxPixel, true),
    TableFeature("ORIGINAL_SIGMA_PIXEL", ImagingLibrary::kBlobOriginalSigmaPixel, false),
};

/* Number of known features. */
constexpr std::size_t kFeatureCount = std::size(kEntries);
/* Number of features with a slot in the feature store: the first rows of the table. */
constexpr std::size_t kStoredFeatureCount = 23;

/* The whole table, kFeatureCount entries in vocabulary order. */
inline const FeatureEntry* Entries() {
    return kEntries;
}

/* Whether the feature holds whole numbers. */
constexpr bool IsInteger(const FeatureEntry& entry) {
    return (entry.request & ImagingLibrary::kResultTypeInt32) != 0;
}

/* Whether the feature has a slot in the feature store (FeatureLUT and GetFeatureValue know it). */
constexpr bool IsStored(const FeatureEntry& entry) {
    return entry.intSlot != nullptr || entry.floatSlot != nullptr;
}

/* Whether the feature is measured on the image before the comparison; a run keeps that image
   only when its list names one of them. */
constexpr bool NeedsOriginal(const FeatureEntry& entry) {
    return !IsStored(entry);
}

/* Entry whose name equals name exactly (case-sensitive); null for an unknown name or null. */
const FeatureEntry* FindFeature(const char* name);

/* Entry with the given code; null for a code outside the vocabulary (0 included). */
const FeatureEntry* FindFeatureByCode(std::int32_t code);

/* Position of an entry of the table in vocabulary order, 0 to kFeatureCount - 1. */
std::size_t IndexOf(const FeatureEntry& entry);

/* A 32-bit value of the entry's type (an integer or a float, as GetBlobResult writes it) as the
   float that the answers give: an integer converted to float. */
float AnswerValue(const FeatureEntry& entry, const void* value);

/* Entry with the given name that has a slot in the feature store; null otherwise. */
const FeatureEntry* FindStoredFeature(const char* name);

/* Value of the entry's slot in object, an integer slot converted to float. */
float SlotValue(const BlobAnalysis& object, const FeatureEntry& entry);

/* Address of the entry's slot in object, to hand to GetBlobResult as its destination
   (a 32-bit integer for an integer slot, a 32-bit float for a float slot); null for an entry
   without a slot. */
void* SlotAddress(BlobAnalysis& object, const FeatureEntry& entry);

} // namespace FeatureVocabulary

#endif
