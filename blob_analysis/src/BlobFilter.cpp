// The blob selection step of a run: label, select by the rule, fill the kept blobs.
#include "BlobFilter.h"

#include "ImagingLibrary.h"
#include "RuleKeys.h"
#include "vellumor/Limits.h"

namespace IL = ImagingLibrary;

namespace {

int RuleValue(BlobAnalysis& ba, RuleKeys::RuleKey key) {
    return ba.BlobSelectLUT(RuleKeys::Name(key));
}

} // namespace

ImagingId FilterBlobs(BlobAnalysis& ba) {
    using RuleKeys::RuleKey;
    ImagingId list = 0;
    ImagingId result = 0;
    IL::AllocBlobFeatureList(ba.milSystem, &list);
    IL::SelectBlobFeature(list, RuleValue(ba, RuleKey::Feature));
    IL::AllocBlobResult(ba.milSystem, &result);
    // Binarize sets the pixels at or above the threshold to 0: those are the blobs.
    IL::BlobControl(result, IL::kBlobControlForeground, IL::kBlobForegroundZeroPixels);
    IL::CalculateBlobs(ba.binaryImage, ba.srcImage, list, result);
    IL::SelectBlobs(result, RuleValue(ba, RuleKey::Operation), RuleValue(ba, RuleKey::Feature),
                    RuleValue(ba, RuleKey::Condition), static_cast<double>(RuleValue(ba, RuleKey::CondLow)),
                    static_cast<double>(RuleValue(ba, RuleKey::CondHigh)));
    if (list != 0) {
        IL::FreeBlobObject(list);
    }
    // The result keeps the blobs' runs, not the binary pixels: freed first, the binary image's
    // buffer becomes the analysed image's, and a run holds one image buffer less.
    if (ba.binaryImage != 0) {
        IL::FreeImage(ba.binaryImage);
    }
    IL::FillBlobs(result, ba.analysedImage, IL::kFillKeptBlobs, vellumor::kMaxThreshold);
    return result;
}

void BlobAnalysis::BlobsFilter() {
    const ImagingId result = FilterBlobs(*this);
    if (result != 0) {
        IL::FreeBlobObject(result);
    }
}
