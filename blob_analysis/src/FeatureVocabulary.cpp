// Look-ups in the feature vocabulary, the checks that tie it to the imaging layer and
// to the feature store, and FeatureLUT.
#include "FeatureVocabulary.h"

#include <cstddef>
#include <cstring>

#include "BlobFeatures.h"
#include "vellumor/Features.h"

namespace FeatureVocabulary {
namespace {

/* True when every entry's code is the imaging layer's feature code at the same position. */
constexpr bool CodesInImagingOrder() {
    for (std::size_t i = 0; i < kFeatureCount; ++i) {
        if (kEntries[i].code != ImagingLibrary::detail::kFeatureCodes[i]) return false;
    }
    return true;
}

constexpr bool SameName(const char* a, const char* b) {
    for (; *a != '\0' && *a == *b; ++a, ++b) {
    }
    return *a == *b;
}

/* True when no two entries share a name or a slot. */
constexpr bool NamesAndSlotsDistinct() {
    for (std::size_t i = 0; i < kFeatureCount; ++i) {
        for (std::size_t j = i + 1; j < kFeatureCount; ++j) {
            const FeatureEntry& a = kEntries[i];
            const FeatureEntry& b = kEntries[j];
            const bool sameSlot = IsInteger(a) ? a.intSlot == b.intSlot : a.floatSlot == b.floatSlot;
            if (SameName(a.name, b.name) || sameSlot) return false;
        }
    }
    return true;
}

static_assert(kFeatureCount == ImagingLibrary::detail::kBlobFeatureCount,
              "the vocabulary has a row for each feature the imaging layer measures");
static_assert(CodesInImagingOrder(), "the vocabulary lists the features in the imaging layer's order");
static_assert(NamesAndSlotsDistinct(), "each feature has a name and a slot of its own");
// The feature store runs from blobArea to blobFeretMeanDiameter, one 32-bit slot per feature.
static_assert(sizeof(std::int32_t) == sizeof(float), "integer and float slots are 32-bit values");
static_assert(offsetof(BlobAnalysis, blobFeretMeanDiameter) + sizeof(float) - offsetof(BlobAnalysis, blobArea) ==
                  kFeatureCount * sizeof(float),
              "the feature store has one slot per feature");

} // namespace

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
    if (IsInteger(entry)) {
        std::int32_t whole = 0;
        std::memcpy(&whole, value, sizeof whole);
        return static_cast<float>(whole);
    }
    float real = 0.0f;
    std::memcpy(&real, value, sizeof real);
    return real;
}

float SlotValue(const BlobAnalysis& object, const FeatureEntry& entry) {
    if (IsInteger(entry)) {
        return AnswerValue(entry, &(object.*entry.intSlot));
    }
    return AnswerValue(entry, &(object.*entry.floatSlot));
}

void* SlotAddress(BlobAnalysis& object, const FeatureEntry& entry) {
    if (IsInteger(entry)) {
        return &(object.*entry.intSlot);
    }
    return &(object.*entry.floatSlot);
}

} // namespace FeatureVocabulary

int BlobAnalysis::FeatureLUT(const char* featureName) {
    const FeatureVocabulary::FeatureEntry* entry = FeatureVocabulary::FindFeature(featureName);
    return entry != nullptr ? entry->code : 0;
}

namespace vellumor {

namespace {

const FeatureVocabulary::FeatureEntry* EntryAt(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= FeatureVocabulary::kFeatureCount) {
        return nullptr;
    }
    return &FeatureVocabulary::Entries()[index];
}

} // namespace

int KnownFeatureCount() {
    return static_cast<int>(FeatureVocabulary::kFeatureCount);
}

const char* KnownFeatureName(int index) {
    const FeatureVocabulary::FeatureEntry* entry = EntryAt(index);
    return entry != nullptr ? entry->name : nullptr;
}

bool KnownFeatureIsInteger(int index) {
    const FeatureVocabulary::FeatureEntry* entry = EntryAt(index);
    return entry != nullptr && FeatureVocabulary::IsInteger(*entry);
}

int KnownFeatureIndex(const char* name) {
    const FeatureVocabulary::FeatureEntry* entry = FeatureVocabulary::FindFeature(name);
    return entry != nullptr ? static_cast<int>(FeatureVocabulary::IndexOf(*entry)) : -1;
}

} // namespace vellumor
