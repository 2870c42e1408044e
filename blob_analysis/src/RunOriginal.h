// The image before the comparison, kept through a run whose feature list names a feature
// measured on it (SIGNED_CONTRAST, ORIGINAL_*). A run that lists none of them keeps nothing and
// makes no extra image.
#ifndef VELLUMOR_RUN_ORIGINAL_H
#define VELLUMOR_RUN_ORIGINAL_H

#include "CComparison.h"
#include "vellumor/BlobAnalysis.h"

/* Sets keepOriginal from the feature list. Without a comparison the run's own image is the
   original; with one, Comparison hands its copy and its two repetitions over (TakeOriginal). */
void KeepOriginalIfListed(BlobAnalysis& ba, bool compared);
/* Takes the comparison's copy of the image and its two repetitions into the object's original
   images, so that Release leaves them; the run frees them (ReleaseOriginal). */
void TakeOriginal(BlobAnalysis& ba, CComparison& comparison);
/* Names the original images to the run's blob result, before its measurement. */
void ShowOriginal(BlobAnalysis& ba);
/* Frees the images TakeOriginal took and clears keepOriginal. */
void ReleaseOriginal(BlobAnalysis& ba);

#endif
