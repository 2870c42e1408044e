// Blob labelling of an image that arrives one line at a time.
//
// Each line is scanned for its runs of foreground pixels (grey value at or
// above the threshold); each run joins the blobs of the runs of the line above
// that touch it in the 8-neighbourhood. A blob lives as the sums that its
// features need (BlobSums.h) and the corner levels of its rows; two blobs that
// meet are merged into one. A blob none of whose runs lies on the newest line
// can grow no more: it is finished and handed out with its sums. Memory is the
// open blobs and two lines of runs, whatever the number of lines.
//
// Bands of lines may also be labelled on their own, side by side on several
// threads, and then joined in their order: a band's labelling finishes the blobs
// that lie inside it and leaves those that reach its first or last line, with the
// runs of those two lines (BandEdges), to the labelling that joins the bands. The
// sums are whole numbers, so the blobs come out exactly as line by line.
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

/* What the labelling of a band of lines on its own leaves to the lines around it: the blobs that
   reach the band's first or last line, summed over their pixels in the band, and the runs of those
   two lines, which name the blobs by their index in blobs. */
struct BandEdges {
    struct Blob {
        BlobSums sums;
        std::vector<CornerLevel> levels;  // corner line sums.top + i at index i
        int firstColumn = 0;
    };
    struct Run {
        int x0, x1;
        std::int32_t blob;
    };
    std::vector<Blob> blobs;
    std::vector<Run> top, bottom;  // runs of the first and of the last line, ordered by column
    std::int64_t firstLine = 0;
    std::int64_t endLine = 0;      // the line after the band's last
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
    /* Starts a band of lines of its own whose first line is firstLine: a blob that reaches that
       line stays open whatever the lines below it, for TakeBand. */
    void BeginBand(int width, std::uint8_t threshold, std::int64_t firstLine);
    /* The band (at least one line since BeginBand) ends: its open blobs and the runs of its first
       and last lines go into edges. */
    void TakeBand(BandEdges& edges);
    /* Adds a band labelled on its own that begins at the next line: joins its first line to the
       last line so far, and appends the blobs that its last line no longer reaches to finished.
       The blobs of edges are taken (left empty). */
    void AddBand(BandEdges& edges, std::vector<FinishedBlob>& finished);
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

    /* Starts labelling at firstLine with no blob open. */
    void Restart(int width, std::uint8_t threshold, std::int64_t firstLine);
    std::int32_t NewRecord();
    std::int32_t NewBlob(int firstColumn);
    std::int32_t Root(std::int32_t blob);
    std::int32_t Merge(std::int32_t a, std::int32_t b);
    void AddRun(std::int32_t blob, const std::uint8_t* grey, int x0, int x1);
    void Hand(std::int32_t blob, std::vector<FinishedBlob>& finished);
    /* Hands the blob of a record if it is still open and has no run on the line before line_. */
    void HandIfEnded(std::int32_t blob, std::vector<FinishedBlob>& finished);
    /* Whether a finished-looking blob must stay open: in a band, a blob on its first line. */
    bool KeptForBand(const OpenBlob& blob) const { return banded_ && blob.sums.top == bandFirst_; }

    int width_ = 0;
    std::uint8_t threshold_ = 0;
    std::int64_t line_ = 0;
    std::vector<OpenBlob> blobs_;
    std::vector<std::int32_t> free_;      // records to reuse
    std::vector<std::int32_t> absorbed_;  // records merged into others during this line
    std::vector<LineRun> above_, current_;
    bool banded_ = false;                 // labelling a band of its own (BeginBand)
    std::int64_t bandFirst_ = 0;
    std::vector<LineRun> bandTop_;        // a band's first line
    std::vector<std::int32_t> edgeOf_;    // TakeBand: record -> index in BandEdges::blobs (or -1);
                                          // AddBand: index in BandEdges::blobs -> record
};

} // namespace ImagingLibrary::detail

#endif
