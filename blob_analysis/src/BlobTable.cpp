// Filling and reading the blob table.
#include "BlobTable.h"

#include <algorithm>
#include <new>

#include "ImagingLibrary.h"

namespace IL = ImagingLibrary;

namespace {

/* Spare room a column keeps after a run with fewer blobs; past it the memory goes back. */
constexpr std::size_t kSpareValues = 1 << 16;

/* A column with room for n values, giving memory back when it holds far more than n. It only
   grows otherwise: every value the table holds is written by the run, so the memory is not
   cleared run after run. */
template <class T>
void Resize(std::vector<T>& column, std::size_t n) {
    if (column.capacity() > 4 * n + kSpareValues) std::vector<T>().swap(column);
    if (column.size() < n) column.resize(n);
}

} // namespace

bool BlobTable::Fill(ImagingId blobResult, const ListedFeatures& listed) {
    Clear();
    const std::size_t kept = IL::GetBlobNumber(blobResult);
    ListedFeatures given;
    try {
        const FeatureVocabulary::FeatureEntry* entries = FeatureVocabulary::Entries();
        for (std::size_t i = 0; i < FeatureVocabulary::kFeatureCount; ++i) {
            std::vector<std::uint32_t>& column = columns_[i];
            Resize(column, listed.test(i) ? kept : 0);
            // A feature the result does not give for every blob stays out of the table, as
            // its slot keeps its earlier value.
            if (kept > 0 && listed.test(i)) {
                given.set(i, IL::GetBlobResult(blobResult, entries[i].request, column.data(), kept) == kept);
            }
        }
        Resize(firstPixels_, 2 * kept);
        if (kept > 0 && IL::GetBlobFirstPixels(blobResult, firstPixels_.data(), kept) != kept) {
            Clear();
            return false;
        }
    } catch (const std::bad_alloc&) {
        Clear();
        for (std::vector<std::uint32_t>& column : columns_) std::vector<std::uint32_t>().swap(column);
        std::vector<std::int32_t>().swap(firstPixels_);
        return false;
    }
    count_ = kept;
    listed_ = given;
    return true;
}

void BlobTable::Clear() {
    count_ = 0;
    listed_.reset();
}

const void* BlobTable::Value(std::size_t blob, const FeatureVocabulary::FeatureEntry& entry) const {
    const std::size_t index = FeatureVocabulary::IndexOf(entry);
    if (blob >= count_ || !listed_.test(index)) return nullptr;
    return &columns_[index][blob];
}

bool BlobTable::FirstPixel(std::size_t blob, std::int32_t& x, std::int32_t& y) const {
    if (blob >= count_) return false;
    x = firstPixels_[2 * blob];
    y = firstPixels_[2 * blob + 1];
    return true;
}
