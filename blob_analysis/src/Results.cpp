// The blob table's columns and the analysed image of the last run.
#include "vellumor/Results.h"

#include <cstdint>
#include <cstring>

#include "BlobTable.h"
#include "FeatureVocabulary.h"
#include "ImagingLibrary.h"

namespace vellumor {

void CopyBlobFeatureColumn(const BlobAnalysis& analysis, const char* featureName, void* values, int count) {
    const FeatureVocabulary::FeatureEntry* entry = FeatureVocabulary::FindFeature(featureName);
    auto* out = static_cast<unsigned char*>(values);
    // Values travel as raw four-byte cells without conversion, so the caller must read them as the
    // type the feature is stored in.
    constexpr std::size_t kValueSize = sizeof(std::uint32_t);
    // All count cells are written, whatever the table holds: with 3 blobs and a count of 5, cells
    // 3 and 4 become 0, and an unknown feature name gives zeros throughout. The values buffer must
    // have room for count cells.
    for (int blob = 0; blob < count; ++blob) {
        const bool inTable = entry != nullptr && blob < analysis.blobCount && analysis.blobTable != nullptr;
        const void* value = inTable ? analysis.blobTable->Value(static_cast<std::size_t>(blob), *entry) : nullptr;
        if (value != nullptr) {
            std::memcpy(out + static_cast<std::size_t>(blob) * kValueSize, value, kValueSize);
        } else {
            std::memset(out + static_cast<std::size_t>(blob) * kValueSize, 0, kValueSize);
        }
    }
}

bool KeptBlobFirstPixel(const BlobAnalysis& analysis, int blob, int* x, int* y) {
    std::int32_t column = 0;
    std::int32_t row = 0;
    // The range tests come first because a negative blob cast to std::size_t would become a huge
    // index.
    const bool inTable = blob >= 0 && blob < analysis.blobCount && analysis.blobTable != nullptr &&
                         analysis.blobTable->FirstPixel(static_cast<std::size_t>(blob), column, row);
    if (x != nullptr) *x = inTable ? column : 0;
    if (y != nullptr) *y = inTable ? row : 0;
    return inTable;
}

bool AnalysedImageSize(const BlobAnalysis& analysis, int* width, int* height) {
    std::int32_t columns = 0;
    std::int32_t rows = 0;
    // With no analysed image the inquiry is skipped and both sizes are reported as 0. Either
    // output pointer may be null.
    const bool present = analysis.analysedImage != 0 &&
                         ImagingLibrary::InquireImageSize(analysis.analysedImage, &columns, &rows);
    if (width != nullptr) *width = columns;
    if (height != nullptr) *height = rows;
    return present;
}

// The caller provides the buffer, with room for width times height pixels. AnalysedImageSize gives
// the size to pass.
bool CopyAnalysedImage(const BlobAnalysis& analysis, unsigned char* pixels, int width, int height) {
    return analysis.analysedImage != 0 &&
           ImagingLibrary::GetImageData(analysis.analysedImage, width, height, pixels);
}

} // namespace vellumor
