// The blob table of a run: every kept blob's listed features, as the final
// measurement gave them, for BlobAnalysis::GetBlobFeatureValue, and where each
// blob begins, for drawing its outline.
#ifndef VELLUMOR_BLOB_TABLE_H
#define VELLUMOR_BLOB_TABLE_H

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FeatureVocabulary.h"
#include "vellumor/ImagingId.h"

/* Vocabulary entries (by FeatureVocabulary::IndexOf) that a feature list names. */
using ListedFeatures = std::bitset<FeatureVocabulary::kFeatureCount>;

/* One column per listed feature with one 32-bit value per kept blob, in blob order: an integer
   or a float, exactly as the feature's slot of the feature store receives it. The columns keep
   their memory from run to run, so it grows with the number of blobs, and reading allocates
   nothing. */
class BlobTable {
public:
    /* Reads every kept blob of a blob result for each listed feature. False when memory runs
       short: the table is then empty. */
    bool Fill(ImagingId blobResult, const ListedFeatures& listed);
    /* Empties the table (a run that measured nothing). */
    void Clear();
    /* Number of blobs in the table. */
    std::size_t Count() const { return count_; }
    /* The 32-bit value of a listed feature for a blob; null for a blob outside the table or a
       feature that the list did not name. */
    const void* Value(std::size_t blob, const FeatureVocabulary::FeatureEntry& entry) const;
    /* The first pixel of a blob in raster order; false for a blob outside the table. */
    bool FirstPixel(std::size_t blob, std::int32_t& x, std::int32_t& y) const;

private:
    std::size_t count_ = 0;
    ListedFeatures listed_;
    std::array<std::vector<std::uint32_t>, FeatureVocabulary::kFeatureCount> columns_;
    std::vector<std::int32_t> firstPixels_;  // x and y of each blob's first pixel, whatever the list
};

#endif
