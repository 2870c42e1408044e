// Grouping the kept blobs of a run into defects, and the defect answers of BlobAnalysis.
#include "DefectGroups.h"

#include <cmath>
#include <cstring>
#include <cstddef>
#include <memory>
#include <new>

#include "FeatureVocabulary.h"
#include "ImagingLibrary.h"
#include "vellumor/Results.h"

namespace IL = ImagingLibrary;

namespace {

bool Groups(const BlobAnalysis& ba) {
    return ba.defectDistance > 0.0;
}

// A null table counts as not grouped. The flag stays true when filling failed, so the answers
// below then report a failure instead of falling back to the blobs.
bool Grouped(const BlobAnalysis& ba) {
    return ba.defectTable && ba.defectTable->grouped;
}

/* Fills the table from the run's blob result; false when memory or the layer fell short. */
bool FillDefects(BlobAnalysis& ba, DefectTable& table, const ListedFeatures& listed) {
    const std::size_t blobs = static_cast<std::size_t>(ba.blobCount);
    // GroupBlobs writes through the raw pointer, so the vector must already have one element per
    // kept blob.
    table.defectOf.assign(blobs, 0);
    ImagingId groups = 0;
    IL::AllocBlobResult(ba.milSystem, &groups);
    if (groups == 0) return false;
    const std::size_t count = IL::GroupBlobs(ba.blobResult, ba.defectDistance, groups, table.defectOf.data(), blobs);
    // No groups from at least one blob is a failure, while no groups from no blobs is a valid
    // empty result. The row count must equal count, because a defect number indexes both the
    // features and pieces.
    const bool filled = (count > 0 || blobs == 0) && table.features.Fill(groups, listed) &&
                        table.features.Count() == count;
    IL::FreeBlobObject(groups);
    if (!filled) return false;
    table.pieces.assign(count, 0);
    // With defectOf {0, 1, 0}, pieces becomes {2, 1}. The numbers index pieces unchecked, so each
    // must lie in 0 to count - 1.
    for (std::int32_t d : table.defectOf) ++table.pieces[static_cast<std::size_t>(d)];
    return true;
}

} // namespace

// Without grouping every blob is its own defect, so the two counts agree. With grouping the count
// stays -1 until the table is filled, which marks a failed run for the caller.
void GroupDefects(BlobAnalysis& ba, const ListedFeatures& listed) {
    // The table outlives a run, so the flag of an earlier run has to be cleared before the early
    // return.
    if (ba.defectTable) ba.defectTable->grouped = false;
    ba.defectCount = ba.blobCount;
    if (!Groups(ba) || ba.blobCount < 0) return;
    ba.defectCount = -1;
    try {
        if (!ba.defectTable) ba.defectTable = std::make_unique<DefectTable>();
        DefectTable& table = *ba.defectTable;
        table.grouped = true;
        table.filled = FillDefects(ba, table, listed);
        if (table.filled) ba.defectCount = static_cast<std::int32_t>(table.features.Count());
    } catch (const std::bad_alloc&) {
        // An exception skips the assignment of filled, which could still be true from an earlier
        // run. The table is null if its own allocation threw.
        if (ba.defectTable) ba.defectTable->filled = false;
    }
}

void BlobAnalysis::SetDefectGrouping(double distance) {
    // NaN and -3.0 both become 0, which turns grouping off. The answers follow the last run's
    // flag, so a new distance shows only after the next GroupDefects.
    defectDistance = std::isnan(distance) || distance < 0.0 ? 0.0 : distance;
}

int BlobAnalysis::GetDefectCount() {
    return defectCount;
}

// Ungrouped, the defect number is passed on as a blob number. Otherwise an unknown name, a failed
// fill or a number out of range gives 0, which a caller can't tell from a measured 0.
float BlobAnalysis::GetDefectFeatureValue(int defect, const char* featureName) {
    if (!Grouped(*this)) return GetBlobFeatureValue(defect, featureName);
    const FeatureVocabulary::FeatureEntry* entry = FeatureVocabulary::FindFeature(featureName);
    if (entry == nullptr || !defectTable->filled || defect < 0 ||
        static_cast<std::size_t>(defect) >= defectTable->features.Count()) {
        return 0.0f;
    }
    const void* value = defectTable->features.Value(static_cast<std::size_t>(defect), *entry);
    return value != nullptr ? FeatureVocabulary::AnswerValue(*entry, value) : 0.0f;
}

int BlobAnalysis::GetDefectBlobCount(int defect) {
    if (!Grouped(*this)) return defect >= 0 && defect < blobCount ? 1 : 0;
    if (!defectTable->filled || defect < 0 || static_cast<std::size_t>(defect) >= defectTable->pieces.size()) return 0;
    return defectTable->pieces[static_cast<std::size_t>(defect)];
}

// The range test comes first, so a negative blobCount gives -1 for any blob. A failed grouping
// gives -1 too.
int BlobAnalysis::GetDefectOfBlob(int blob) {
    if (blob < 0 || blob >= blobCount) return -1;
    if (!Grouped(*this)) return blob;
    if (!defectTable->filled || static_cast<std::size_t>(blob) >= defectTable->defectOf.size()) return -1;
    return defectTable->defectOf[static_cast<std::size_t>(blob)];
}

// Values are copied as raw 32-bit patterns, not converted to float as GetDefectFeatureValue does,
// so the caller must read them by the feature's type. The buffer needs 4 bytes for each of count
// rows; row 3 starts at byte 12. Rows without a value are zeroed.
void vellumor::CopyDefectFeatureColumn(BlobAnalysis& analysis, const char* featureName, void* values, int count) {
    if (!Grouped(analysis)) {
        CopyBlobFeatureColumn(analysis, featureName, values, count);
        return;
    }
    const FeatureVocabulary::FeatureEntry* entry = FeatureVocabulary::FindFeature(featureName);
    const DefectTable& table = *analysis.defectTable;
    auto* out = static_cast<unsigned char*>(values);
    constexpr std::size_t kValueSize = sizeof(std::uint32_t);
    for (int defect = 0; defect < count; ++defect) {
        const bool inTable = entry != nullptr && table.filled && static_cast<std::size_t>(defect) < table.features.Count();
        const void* value = inTable ? table.features.Value(static_cast<std::size_t>(defect), *entry) : nullptr;
        if (value != nullptr) {
            std::memcpy(out + static_cast<std::size_t>(defect) * kValueSize, value, kValueSize);
        } else {
            std::memset(out + static_cast<std::size_t>(defect) * kValueSize, 0, kValueSize);
        }
    }
}
