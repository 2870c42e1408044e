// Blob labelling on OpenCV matrices, independent of the registry.
//
// The foreground of an 8-bit identifier image is split into 8-connected blobs
// by OpenCV's connected-components labelling. OpenCV's label numbers follow no
// fixed order, so the blobs are numbered here by their first pixel in raster
// order (top row first, left to right): blob 0 is the one whose topmost row
// starts furthest left among those that start highest.
#ifndef VELLUMOR_IMAGING_BLOB_ENGINE_H
#define VELLUMOR_IMAGING_BLOB_ENGINE_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

namespace ImagingLibrary::detail {

/* Which pixels of the identifier image form the blobs. */
enum class Foreground {
    NonZero, //!< the non-zero pixels
    Zero,    //!< the zero pixels
};

/* The labelled blobs of one identifier image. */
struct BlobLabels {
    cv::Mat labels;                      // CV_32S, 0 outside the blobs, else OpenCV's label
    std::vector<std::int32_t> labelOf;   // OpenCV label of blob i, in blob order
    std::vector<std::int32_t> blobOf;    // blob index of each label (index 0, background: -1)
    std::vector<std::int64_t> area;      // per label, number of pixels
    std::vector<cv::Rect> box;           // per label, bounding box of the pixels

    /* Number of blobs. */
    std::size_t count() const { return labelOf.size(); }
    /* Number of labels including the background label 0. */
    std::size_t labelCount() const { return blobOf.size(); }
};

/* Labels the foreground of an 8-bit, one-band image into 8-connected blobs in raster order of
   their first pixels. An empty image gives no blobs. */
BlobLabels LabelBlobs(const cv::Mat& identifier, Foreground foreground);

/* Writes value into the pixels of the target that belong to the blobs with keep[i] true,
   over the top-left area that the target and the label image have in common. */
void FillKeptBlobs(const BlobLabels& blobs, const std::vector<bool>& keep, std::uint8_t value,
                   cv::Mat& target);

} // namespace ImagingLibrary::detail

#endif
