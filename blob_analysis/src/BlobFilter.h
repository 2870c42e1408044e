// The blob filter of a run, shared by BlobAnalysis::BlobsFilter and the analysis
// run, which measures the kept blobs from the filter's labelling instead of
// labelling the analysed image again.
#ifndef VELLUMOR_BLOB_FILTER_H
#define VELLUMOR_BLOB_FILTER_H

#include "vellumor/BlobAnalysis.h"

/* Labels binaryImage, keeps the blobs the rule selects, fills them into analysedImage and frees
   binaryImage, as BlobsFilter does; returns the blob result (its kept blobs are those of the
   analysed image) for the caller to free, or 0 when none could be made. */
ImagingId FilterBlobs(BlobAnalysis& ba);

#endif
