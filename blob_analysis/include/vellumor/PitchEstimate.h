// Why the last EstimatePitch of a BlobAnalysis answered what it did, so that a host can tell
// "the image shows no repetition" from "the image could not be looked at" without another run.
#ifndef VELLUMOR_PITCH_ESTIMATE_H
#define VELLUMOR_PITCH_ESTIMATE_H

#include <cstdint>

namespace vellumor {

enum class PitchEstimateStatus : std::int32_t {
    NotEstimated = 0,      //!< no EstimatePitch yet
    Found = 1,             //!< the answer is the pattern's period
    NoRepetition = 2,      //!< the image (its region, its unmasked pixels) shows no repetition: 0.0
    NoSinglePitch = 3,     //!< it repeats, but not with one pitch over the whole region (a strip that does
                           //!< not belong to the pattern, say): 0.0 rather than a sub-multiple
    Unreadable = 4,        //!< null, missing, unreadable or damaged, or a size below 1: 0.0
    BeyondPixelLimit = 5,  //!< more pixels than the pixel limit (PixelLimit.h), or than memory holds: 0.0
    RegionDoesNotFit = 6,  //!< the inspection region does not lie inside the image: 0.0
    MaskDoesNotFit = 7,    //!< the don't-care mask has another size than the image: 0.0
};

} // namespace vellumor

#endif
