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

// Stands in for strcmp, which can't be relied on in a constant expression. The loop stops at the
// first difference or at the end of a, so "M_AREA" against "M_AREAS" ends by comparing the
// terminator with 'S' and gives false.
constexpr bool SameName(const char* a, const char* b) {
    for (; *a != '\0' && *a == *b; ++a, ++b) {
    }
    return *a == *b;
}

/* True when no two entries share a name or a slot, and the entries with a slot come first with
   an integer slot exactly for an integer feature. */
constexpr bool NamesAndSlotsDistinct() {
    for (std::size_t i = 0; i < kFeatureCount; ++i) {
        const FeatureEntry& a = kEntries[i];
        // Row 22 must have a slot and row 23 must not, so a stored feature added at the end of the
        // table fails the build.
        if (IsStored(a) != (i < kStoredFeatureCount)) return false;
        if (IsStored(a) && IsInteger(a) != (a.intSlot != nullptr)) return false;
        for (std::size_t j = i + 1; j < kFeatureCount; ++j) {
            const FeatureEntry& b = kEntries[j];
            // Rows without a slot are left out, since their null pointers would all compare equal.
            // An integer row compared with a float row sees a null intSlot there, so the two never
            // match.
            const bool sameSlot = IsStored(a) && (IsInteger(a) ? a.intSlot == b.intSlot : a.floatSlot == b.floatSlot);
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
// From the start of blobArea to the end of blobFeretMeanDiameter there must be 23 x 4 = 92 bytes,
// so an added member or padding in between fails the build. The order inside is not checked and
// differs from the table's: blobFeretMeanDiameter ends the store but is the ninth row. Reach a
// slot through its member pointer, not by row number.
static_assert(offsetof(BlobAnalysis, blobFeretMeanDiameter) + sizeof(float) - offsetof(BlobAnalysis, blobArea) ==
                  kStoredFeatureCount * sizeof(float),
              "the feature store has one slot per feature");

} // namespace

// A linear search; names are distinct by the assertion above, so the first match is the only one.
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

// Hides the rows without a slot: "SIGNED_CONTRAST" is found by FindFeature but gives null here.
const FeatureEntry* FindStoredFeature(const char* name) {
    const FeatureEntry* entry = FindFeature(name);
    return entry != nullptr && IsStored(*entry) ? entry : nullptr;
}

const FeatureEntry* FindFeatureByCode(std::int32_t code) {
    for (const FeatureEntry& entry : kEntries) {
        if (entry.code == code) {
            return &entry;
        }
    }
    return nullptr;
}

// Pointer subtraction, so entry must be an element of kEntries itself; a copy of a row would give
// a meaningless position.
std::size_t IndexOf(const FeatureEntry& entry) {
    return static_cast<std::size_t>(&entry - kEntries);
}

// The bytes are copied because value may point into untyped storage, where a cast would risk
// misalignment and aliasing. Integers beyond 2^24 can be rounded: 16777217 is answered as
// 16777216.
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
    if (entry.intSlot != nullptr) {
        return AnswerValue(entry, &(object.*entry.intSlot));
    }
    return entry.floatSlot != nullptr ? AnswerValue(entry, &(object.*entry.floatSlot)) : 0.0f;
}

// The caller must write the type that entry.request asks for, as the returned pointer no longer
// carries it.
void* SlotAddress(BlobAnalysis& object, const FeatureEntry& entry) {
    if (entry.intSlot != nullptr) {
        return &(object.*entry.intSlot);
    }
    return entry.floatSlot != nullptr ? static_cast<void*>(&(object.*entry.floatSlot)) : nullptr;
}

} // namespace FeatureVocabulary

// 0 stands for an unknown name, a null name and a known feature without a slot.
int BlobAnalysis::FeatureLUT(const char* featureName) {
    const FeatureVocabulary::FeatureEntry* entry = FeatureVocabulary::FindStoredFeature(featureName);
    return entry != nullptr ? entry->code : 0;
}

namespace vellumor {

namespace {

// Bounds check shared by the index-based calls below. The table has 28 rows, so 27 is the last
// valid index, and -1 and 28 give null.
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

int StoredFeatureCount() {
    return static_cast<int>(FeatureVocabulary::kStoredFeatureCount);
}

const char* KnownFeatureName(int index) {
    const FeatureVocabulary::FeatureEntry* entry = EntryAt(index);
    return entry != nullptr ? entry->name : nullptr;
}

// False also for an index out of range, so it doesn't by itself prove a float feature.
bool KnownFeatureIsInteger(int index) {
    const FeatureVocabulary::FeatureEntry* entry = EntryAt(index);
    return entry != nullptr && FeatureVocabulary::IsInteger(*entry);
}

// The inverse of KnownFeatureName: "M_BOX_X_MIN" gives 2, and KnownFeatureName(2) gives the name
// back. An unknown or null name gives -1, which EntryAt rejects.
int KnownFeatureIndex(const char* name) {
    const FeatureVocabulary::FeatureEntry* entry = FeatureVocabulary::FindFeature(name);
    return entry != nullptr ? static_cast<int>(FeatureVocabulary::IndexOf(*entry)) : -1;
}

} // namespace vellumor
