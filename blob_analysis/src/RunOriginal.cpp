// Keeping the image before the comparison for the original-grey features.
#include "RunOriginal.h"

#include <cstdint>

#include "FeatureVocabulary.h"
#include "ImagingLibrary.h"

namespace IL = ImagingLibrary;

namespace {

bool ListsOriginalFeature(const BlobAnalysis& ba) {
    // The scan ends after 50 names even if featureCount is larger, and names without a vocabulary
    // entry are passed over.
    for (std::int32_t i = 0; i < ba.featureCount && i < 50; ++i) {
        const FeatureVocabulary::FeatureEntry* entry = FeatureVocabulary::FindFeature(ba.featureNames[i]);
        if (entry != nullptr && FeatureVocabulary::NeedsOriginal(*entry)) return true;
    }
    return false;
}

// Zeroing the id makes a second release do nothing.
void FreeIfAllocated(ImagingId& image) {
    if (image != 0) IL::FreeImage(image);
    image = 0;
}

} // namespace

void KeepOriginalIfListed(BlobAnalysis& ba, bool compared) {
    // Releasing comes first because it also clears the two flags set below.
    ReleaseOriginal(ba);
    ba.keepOriginal = ListsOriginalFeature(ba);
    ba.originalIsSource = ba.keepOriginal && !compared;
}

void TakeOriginal(BlobAnalysis& ba, CComparison& comparison) {
    // The id is overwritten without being freed, so KeepOriginalIfListed must have released the
    // previous run's images before this.
    ba.originalImage = comparison.sourceCopy;
    comparison.sourceCopy = 0; // Release frees its child region and leaves the copy to the run
    ba.repetitionBefore = comparison.RepetitionBefore();
    ba.repetitionAfter = comparison.RepetitionAfter();
    // The repetitions are taken as a pair or not at all. Each shifted field that holds a taken id
    // is zeroed, so that the image has one owner and is freed once.
    if (ba.repetitionBefore != 0 && ba.repetitionAfter != 0) {
        if (comparison.shiftedLeft == ba.repetitionBefore || comparison.shiftedLeft == ba.repetitionAfter) {
            comparison.shiftedLeft = 0;
        }
        if (comparison.shiftedRight == ba.repetitionBefore || comparison.shiftedRight == ba.repetitionAfter) {
            comparison.shiftedRight = 0;
        }
        if (comparison.shiftedUp == ba.repetitionBefore || comparison.shiftedUp == ba.repetitionAfter) {
            comparison.shiftedUp = 0;
        }
        if (comparison.shiftedDown == ba.repetitionBefore || comparison.shiftedDown == ba.repetitionAfter) {
            comparison.shiftedDown = 0;
        }
    } else {
        // With only one repetition present, its id still belongs to the comparison. Keeping it
        // here would make ReleaseOriginal free it as well.
        ba.repetitionBefore = 0;
        ba.repetitionAfter = 0;
    }
}

void ShowOriginal(BlobAnalysis& ba) {
    if (!ba.keepOriginal) return;
    // Without a comparison the source image serves as the original. Its id is not stored in
    // originalImage, so ReleaseOriginal does not free it.
    const ImagingId original = ba.originalIsSource ? ba.srcImage : ba.originalImage;
    IL::SetBlobOriginal(ba.blobResult, original, ba.repetitionBefore, ba.repetitionAfter);
}

void ReleaseOriginal(BlobAnalysis& ba) {
    FreeIfAllocated(ba.originalImage);
    FreeIfAllocated(ba.repetitionBefore);
    FreeIfAllocated(ba.repetitionAfter);
    ba.keepOriginal = false;
    ba.originalIsSource = false;
}
