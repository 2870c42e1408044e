// The inspection region and don't-care mask of a BlobAnalysis: whether they fit an
// image, which of its pixels are inspected, and the run steps that leave out the others.
#ifndef VELLUMOR_INSPECTION_AREA_H
#define VELLUMOR_INSPECTION_AREA_H

#include <cstdint>
#include <vector>

#include "vellumor/BlobAnalysis.h"
#include "vellumor/PitchEstimate.h"

/* A rectangle of an image. */
struct PixelRect {
    int x;
    int y;
    int width;
    int height;
};

/* Whether a region or a mask is set, so that a run has pixels to leave out. */
bool RestrictsArea(const BlobAnalysis& ba);

/* Whether the region lies inside a width x height image and the mask has its size:
   Found when they do (or none is set), RegionDoesNotFit or MaskDoesNotFit otherwise. */
vellumor::PitchEstimateStatus AreaFitProblem(const BlobAnalysis& ba, int width, int height);

/* The rectangle a run works on in a width x height image: the region, or the whole image (also for a
   region that does not lie inside it). */
PixelRect InspectedRect(const BlobAnalysis& ba, int width, int height);

/* One byte per pixel of a width x height image: 1 inside the region where the mask does not say 0; all 0
   when the region or the mask does not fit the image. */
std::vector<std::uint8_t> InspectedPixels(const BlobAnalysis& ba, int width, int height);

/* The histogram of srcImage counting inspected pixels only, into ba.histogram. */
void HistogramOfInspectedPixels(BlobAnalysis& ba, const std::vector<std::uint8_t>& inspected);

/* Pixels that are not inspected become background (255) in binaryImage: never part of a blob. */
void LeaveOutOfBlobs(BlobAnalysis& ba, const std::vector<std::uint8_t>& inspected);

#endif
