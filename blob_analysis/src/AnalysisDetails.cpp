// The feature vocabulary and the analysed image as the public details answer them.
#include "vellumor/AnalysisDetails.h"

#include <cstdint>
#include <cstring>

#include "BlobTable.h"
#include "FeatureVocabulary.h"
#include "ImagingLibrary.h"

namespace vellumor {

namespace {

// The range check shared by the look-ups by index: KnownFeatureName passes its null on,
// KnownFeatureIsInteger turns it into false.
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

bool KnownFeatureIsInteger(int index) {
    const FeatureVocabulary::FeatureEntry* entry = EntryAt(index);
    return entry != nullptr && FeatureVocabulary::IsInteger(*entry);
}

int KnownFeatureIndex(const char* name) {
    const FeatureVocabulary::FeatureEntry* entry = FeatureVocabulary::FindFeature(name);
    return entry != nullptr ? static_cast<int>(FeatureVocabulary::IndexOf(*entry)) : -1;
}

void CopyBlobFeatureColumn(const BlobAnalysis& analysis, const char* featureName, void* values, int count) {
    const FeatureVocabulary::FeatureEntry* entry = FeatureVocabulary::FindFeature(featureName);
    auto* out = static_cast<unsigned char*>(values);
    constexpr std::size_t kValueSize = sizeof(std::uint32_t);
    for (int blob = 0; blob < count; ++blob) {
        // A failed run leaves blobCount at -1, so no blob passes and the whole column becomes 0.
        // With blobCount 3 and count 5, blobs 0 to 2 are looked up in the table and blobs 3 and 4
        // get 0.
        const bool inTable = entry != nullptr && blob < analysis.blobCount && analysis.blobTable != nullptr;
        const void* value = inTable ? analysis.blobTable->Value(static_cast<std::size_t>(blob), *entry) : nullptr;
        if (value != nullptr) {
            // Copies the four bytes unconverted, so an integer never passes through float, and
            // values needs no particular alignment. Blob 2 lands in bytes 8 to 11.
            std::memcpy(out + static_cast<std::size_t>(blob) * kValueSize, value, kValueSize);
        } else {
            // Clear bits read as 0 both as a 32-bit integer and as a float, so the feature's type
            // does not matter here.
            std::memset(out + static_cast<std::size_t>(blob) * kValueSize, 0, kValueSize);
        }
    }
}

bool AnalysedImageSize(const BlobAnalysis& analysis, int* width, int* height) {
    // Both start at 0 because the inquiry is skipped when there is no analysed image; the caller
    // then still gets 0 for each size it asked for.
    std::int32_t columns = 0;
    std::int32_t rows = 0;
    const bool present = analysis.analysedImage != 0 &&
                         ImagingLibrary::InquireImageSize(analysis.analysedImage, &columns, &rows);
    if (width != nullptr) *width = columns;
    if (height != nullptr) *height = rows;
    return present;
}

bool CopyAnalysedImage(const BlobAnalysis& analysis, unsigned char* pixels, int width, int height) {
    // Id 0 ends the test before GetImageData is called, so pixels stays untouched when no image
    // exists.
    return analysis.analysedImage != 0 &&
           ImagingLibrary::GetImageData(analysis.analysedImage, width, height, pixels);
}

} // namespace vellumor
