// Blob labelling on OpenCV matrices, independent of the registry.
//
// The foreground of an 8-bit identifier image is split into 8-connected blobs.
// The labelling works on maximal horizontal runs of foreground pixels: each
// row is scanned for its runs (many pixels at a time), each run is joined with
// the runs of the row above that touch it, and the blobs are numbered by their
// first run, which is their first pixel in raster order (top row first, left
// to right): blob 0 is the one whose topmost row starts furthest left among
// those that start highest. Features, filling and selection all work on the
// runs, so no label image is needed; one is made only on request.
#ifndef VELLUMOR_IMAGING_BLOB_ENGINE_H
#define VELLUMOR_IMAGING_BLOB_ENGINE_H

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

namespace ImagingLibrary::detail {

/* Which pixels of the identifier image form the blobs. */
enum class Foreground {
    NonZero, //!< the non-zero pixels
    Zero,    //!< the zero pixels
};

/* Whether LabelBlobs also paints the label image. */
enum class LabelImage {
    Skip, //!< runs only (what the measurement needs)
    Make, //!< also BlobLabels::labels
};

/* A maximal horizontal run of blob pixels: row y, columns x0..x1 (inclusive). */
struct BlobRun {
    std::int32_t y;
    std::int32_t x0;
    std::int32_t x1;
    std::int32_t label;
};

/* Where each row's runs begin among runs in raster order. Only the rows that hold runs are kept,
   so that the table grows with the runs, never with the height: a 1 x 2^26 image costs as
   little as a 2^26 x 1 one. A look-up is a binary search over those rows. */
class RowStarts {
public:
    /* Starts the table of an image of rows rows, none of which holds a run yet. */
    void reset(std::size_t rows) {
        rows_ = static_cast<std::uint32_t>(rows);
        starts_.clear();
        total_ = 0;
        made_ = true;
    }
    /* Notes that row y, below every row noted before, holds runs from run first on. */
    void noteRow(std::size_t y, std::size_t first) {
        starts_.push_back({static_cast<std::uint32_t>(y), static_cast<std::uint32_t>(first)});
    }
    /* Ends the table after the last of total runs. */
    void finish(std::size_t total) { total_ = static_cast<std::uint32_t>(total); }
    /* The index of the first run of row y or of a later row: runs of row y are [y] to [y + 1] - 1;
       [rows] is the number of runs. */
    std::size_t operator[](std::size_t y) const {
        const auto row = std::lower_bound(starts_.begin(), starts_.end(), y,
                                          [](const Start& start, std::size_t value) { return start.y < value; });
        return row == starts_.end() ? total_ : row->first;
    }
    /* Rows + 1 once made (0 for an empty image), as a table with an entry per row would be long. */
    std::size_t size() const { return made_ ? std::size_t{rows_} + 1 : 0; }
    bool empty() const { return !made_; }

private:
    // Rows, runs and so indices fit 32 bits: an image holds at most 2^30 pixels (PixelLimit.h).
    struct Start {
        std::uint32_t y;
        std::uint32_t first;
    };
    std::vector<Start> starts_; // rows that hold runs, top to bottom
    std::uint32_t rows_ = 0;
    std::uint32_t total_ = 0;
    bool made_ = false;
};

/* The labelled blobs of one identifier image. Label l is blob l - 1; label 0 is the background. */
struct BlobLabels {
    std::vector<BlobRun> runs;           // every run of every blob, in raster order
    RowStarts rowStart;                  // runs of row y: rowStart[y] to rowStart[y + 1] - 1
    cv::Mat labels;                      // CV_32S, 0 outside the blobs; only with LabelImage::Make
    std::vector<std::int32_t> labelOf;   // label of blob i, in blob order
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
BlobLabels LabelBlobs(const cv::Mat& identifier, Foreground foreground, LabelImage image = LabelImage::Make);

/* The blobs with keep[i] true as a labelling of their own, numbered in the same order: exactly
   what LabelBlobs gives for an image that holds those blobs and nothing else, since two blobs of
   one labelling never touch. No label image is made. */
BlobLabels KeptBlobs(const BlobLabels& blobs, const std::vector<bool>& keep);

/* Writes value into the pixels of the target that belong to the blobs with keep[i] true,
   over the top-left area that the target and the identifier image have in common. allKept says
   that keep holds no false, so that no run needs a look-up. */
void FillKeptBlobs(const BlobLabels& blobs, const std::vector<bool>& keep, std::uint8_t value,
                   cv::Mat& target, bool allKept = false);

} // namespace ImagingLibrary::detail

#endif
