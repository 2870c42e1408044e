// The results of the last run of a BlobAnalysis beyond its own methods, for
// hosts and language bindings: a whole column of the blob table at once, and
// the analysed image as pixels.
#ifndef VELLUMOR_RESULTS_H
#define VELLUMOR_RESULTS_H

#include "BlobAnalysis.h"
#include "Export.h"

namespace vellumor {

/* The column of featureName in the blob table for blobs 0 .. count - 1, four bytes a blob, as
   the table holds it: 32-bit integers for an integer feature (exact even where the float of
   GetBlobFeatureValue rounds, beyond 2^24), floats for a float feature (the floats
   GetBlobFeatureValue answers). Blobs beyond the table, an unknown name and a feature the list
   did not name give 0 (all bits clear). One look-up of the name serves the whole column. */
VELLUMOR_API void CopyBlobFeatureColumn(const BlobAnalysis& analysis, const char* featureName, void* values,
                                        int count);

/* The same for the defects of the last run (GetDefectFeatureValue), defects 0 .. count - 1. */
VELLUMOR_API void CopyDefectFeatureColumn(BlobAnalysis& analysis, const char* featureName, void* values,
                                          int count);

/* The first pixel in raster order (the topmost row's leftmost pixel) of a kept blob of the last
   run, whatever the feature list names; false, with both 0, for a blob outside 0 ..
   GetBlobCount() - 1. The blob's outer boundary in the analysed image runs through it, and so
   a host draws a blob's outline from the analysed image alone:

     int x, y;
     for (int blob = 0; vellumor::KeptBlobFirstPixel(ba, blob, &x, &y); ++blob)
         TraceOutline(analysed, x, y);                      // the host's contour following */
VELLUMOR_API bool KeptBlobFirstPixel(const BlobAnalysis& analysis, int blob, int* x, int* y);

/* Width and height of the analysed image of the last run; false, with both 0, before any run
   or when the last run could not allocate it. */
VELLUMOR_API bool AnalysedImageSize(const BlobAnalysis& analysis, int* width, int* height);
/* Copies the analysed image of the last run (kept blobs 255, all else 0) into width x height
   bytes, top row first, no padding; false, writing nothing, when there is none of that size. */
VELLUMOR_API bool CopyAnalysedImage(const BlobAnalysis& analysis, unsigned char* pixels, int width, int height);

/* Writes the analysed image of the last run as SaveAnalysedImage does (8-bit BMP to
   analyzedImgDir + "\" + fileName, replacing the file whole or leaving it as it was) and says
   whether it did: false before any run, for a null name, and when the file could not be written. */
VELLUMOR_API bool ExportAnalysedImage(const BlobAnalysis& analysis, const char* fileName);

} // namespace vellumor

#endif
