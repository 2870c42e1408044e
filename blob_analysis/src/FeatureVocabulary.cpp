// The feature vocabulary table and FeatureLUT.
#include "FeatureVocabulary.h"

#include <cstring>

#include "ImagingLibrary.h"

namespace FeatureVocabulary {
namespace {

namespace IL = ImagingLibrary;

constexpr FeatureEntry IntFeature(const char* name, std::int32_t code, std::int32_t BlobAnalysis::*slot) {
    return FeatureEntry{name, code, code + IL::kResultTypeInt32, slot, nullptr};
}

constexpr FeatureEntry FloatFeature(const char* name, std::int32_t code, float BlobAnalysis::*slot) {
    return FeatureEntry{name, code, code + IL::kResultTypeFloat, nullptr, slot};
}

const FeatureEntry kEntries[kFeatureCount] = {
    IntFeature("M_AREA", IL::kBlobArea, &BlobAnalysis::blobArea),
    IntFeature("M_PERIMETER", IL::kBlobPerimeter, &BlobAnalysis::blobPerimeter),
    IntFeature("M_BOX_X_MIN", IL::kBlobBoxXMin, &BlobAnalysis::blobBoxXMin),
    IntFeature("M_BOX_Y_MIN", IL::kBlobBoxYMin, &BlobAnalysis::blobBoxYMin),
    IntFeature("M_BOX_X_MAX", IL::kBlobBoxXMax, &BlobAnalysis::blobBoxXMax),
    IntFeature("M_BOX_Y_MAX", IL::kBlobBoxYMax, &BlobAnalysis::blobBoxYMax),
    IntFeature("M_FERET_MIN_DIAMETER", IL::kBlobFeretMinDiameter, &BlobAnalysis::blobFeretMinDiameter),
    IntFeature("M_FERET_MAX_DIAMETER", IL::kBlobFeretMaxDiameter, &BlobAnalysis::blobFeretMaxDiameter),
    FloatFeature("M_FERET_MEAN_DIAMETER", IL::kBlobFeretMeanDiameter, &BlobAnalysis::blobFeretMeanDiameter),
    FloatFeature("M_CONVEX_PERIMETER", IL::kBlobConvexPerimeter, &BlobAnalysis::blobConvexPerimeter),
    FloatFeature("M_COMPACTNESS", IL::kBlobCompactness, &BlobAnalysis::blobCompactness),
    IntFeature("M_NUMBER_OF_HOLES", IL::kBlobNumberOfHoles, &BlobAnalysis::blobNumberOfHoles),
    FloatFeature("M_FERET_ELONGATION", IL::kBlobFeretElongation, &BlobAnalysis::blobFeretElongation),
    FloatFeature("M_ROUGHNESS", IL::kBlobRoughness, &BlobAnalysis::blobRoughness),
    IntFeature("M_SUM_PIXEL", IL::kBlobSumPixel, &BlobAnalysis::blobSumPixel),
    IntFeature("M_MIN_PIXEL", IL::kBlobMinPixel, &BlobAnalysis::blobMinPixel),
    IntFeature("M_MAX_PIXEL", IL::kBlobMaxPixel, &BlobAnalysis::blobMaxPixel),
    IntFeature("M_MEAN_PIXEL", IL::kBlobMeanPixel, &BlobAnalysis::blobMeanPixel),
    FloatFeature("M_SIGMA_PIXEL", IL::kBlobSigmaPixel, &BlobAnalysis::blobSigmaPixel),
    IntFeature("M_CENTER_OF_GRAVITY_X", IL::kBlobCenterOfGravityX, &BlobAnalysis::blobCenterOfGravityX),
    IntFeature("M_CENTER_OF_GRAVITY_Y", IL::kBlobCenterOfGravityY, &BlobAnalysis::blobCenterOfGravityY),
    FloatFeature("M_SUM_PIXEL_SQUARED", IL::kBlobSumPixelSquared, &BlobAnalysis::blobSumPixelSquared),
    IntFeature("M_NUMBER_OF_RUNS", IL::kBlobNumberOfRuns, &BlobAnalysis::blobNumberOfRuns),
};

} // namespace

const FeatureEntry* Entries() {
    return kEntries;
}

const FeatureEntry* FindFeature(const char* name) {
    if (name == nullptr) {
        return nullptr;
    }
    for (const FeatureEntry& entry : kEntries) {
        if (std::strcmp(entry.name, name) == 0) {
            return &entry;
        }
    }
    return nullptr;
}

const FeatureEntry* FindFeatureByCode(std::int32_t code) {
    for (const FeatureEntry& entry : kEntries) {
        if (entry.code == code) {
            return &entry;
        }
    }
    return nullptr;
}

std::size_t IndexOf(const FeatureEntry& entry) {
    return static_cast<std::size_t>(&entry - kEntries);
}

float AnswerValue(const FeatureEntry& entry, const void* value) {
    if (entry.intSlot != nullptr) {
        std::int32_t whole = 0;
        std::memcpy(&whole, value, sizeof whole);
        return static_cast<float>(whole);
    }
    float real = 0.0f;
    std::memcpy(&real, value, sizeof real);
    return real;
}

float SlotValue(const BlobAnalysis& object, const FeatureEntry& entry) {
    if (entry.intSlot != nullptr) {
        return AnswerValue(entry, &(object.*entry.intSlot));
    }
    return AnswerValue(entry, &(object.*entry.floatSlot));
}

void* SlotAddress(BlobAnalysis& object, const FeatureEntry& entry) {
    if (entry.intSlot != nullptr) {
        return &(object.*entry.intSlot);
    }
    return &(object.*entry.floatSlot);
}

} // namespace FeatureVocabulary

int BlobAnalysis::FeatureLUT(const char* featureName) {
    const FeatureVocabulary::FeatureEntry* entry = FeatureVocabulary::FindFeature(featureName);
    return entry != nullptr ? entry->code : 0;
}
