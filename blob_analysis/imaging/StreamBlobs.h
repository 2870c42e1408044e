// Blob labelling of an image that arrives one line at a time.
//
// Each line is scanned for its runs of foreground pixels (grey value at or
// above the threshold); each run joins the blobs of the runs of the line above
// that touch it in the 8-neighbourhood. A blob lives as the sums that its
// features need (BlobSums.h) and the corner levels of its rows; two blobs that
// meet are merged into one. A blob none of whose runs lies on the newest line
// can grow no more: it is finished and handed out with its sums. Memory is the
// open blobs and two lines of runs, whatever the number of lines.
#ifndef VELLUMOR_IMAGING_STREAM_BLOBS_H
#define VELLUMOR_IMAGING_STREAM_BLOBS_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "BlobSums.h"

namespace ImagingLibrary::detail {

/* A blob that can grow no more. */
struct FinishedBlob {
    BlobSums sums;
    int firstColumn;  //!< column of its first pixel in raster order (on line sums.top)
};

class StreamBlobs {
public:
    /* Starts a new image of lines of width pixels, its first line numbered firstLine; pixels at or
       above threshold are the blobs. */
    void Reset(int width, std::uint8_t threshold, std::int64_t firstLine = 0);
    /* Adds the next line (width grey values); appends the blobs it finishes to finished. */
    void AddLine(const std::uint8_t* grey, std::vector<FinishedBlob>& finished);
    /* The image ends: appends every open blob to finished. */
    void Finish(std::vector<FinishedBlob>& finished);
    /* Number of the next line. */
    std::int64_t NextLine() const { return line_; }
    /* Number of blobs that are still open. */
    std::size_t OpenBlobs() const { return blobs_.size() - free_.size(); }

private:
    struct OpenBlob {
        BlobSums sums;
        std::vector<CornerLevel> levels; // corner line sums.top + i at index i
        int firstColumn = 0;
        std::int32_t parent = 0;          // union-find: itself while it is a root
        bool open = false;
    };
    struct LineRun {
        int x0, x1;
        std::int32_t blob;
    };

    std::int32_t NewBlob(int firstColumn);
    std::int32_t Root(std::int32_t blob);
    std::int32_t Merge(std::int32_t a, std::int32_t b);
    void AddRun(std::int32_t blob, const std::uint8_t* grey, int x0, int x1);
    void Hand(std::int32_t blob, std::vector<FinishedBlob>& finished);

    int width_ = 0;
    std::uint8_t threshold_ = 0;
    std::int64_t line_ = 0;
    std::vector<OpenBlob> blobs_;
    std::vector<std::int32_t> free_;      // records to reuse
    std::vector<std::int32_t> absorbed_;  // records merged into others during this line
    std::vector<LineRun> above_, current_;
};

} // namespace ImagingLibrary::detail

#endif
