// The outlines of the blobs a run kept, for the overlay: each traced in the
// run's analysed image (kept blobs 255, everything else 0) from the blob's
// first pixel, which the library's blob table gives, so the outlines are the
// table's blobs in the table's order, each numbered as the CSV numbers its row.
#ifndef EXAMPLES_KEPT_BLOBS_H
#define EXAMPLES_KEPT_BLOBS_H

#include <vector>

#include <opencv2/core.hpp>

class BlobAnalysis;

struct KeptBlob {
    std::vector<cv::Point> outline;  // outer boundary pixels, clockwise from the first pixel
    cv::Point firstPixel;            // first pixel in raster order
    int number = 0;                  // its row's number: the blob's from 1, or its defect's when grouped
    bool firstPiece = true;          // the first blob of its defect (every blob without grouping)
};

/* The outer boundary of the 8-connected blob of the non-zero pixels of mask that begins at first
   (its first pixel in raster order), clockwise; first alone for a blob of one pixel. */
std::vector<cv::Point> TraceOutline(const cv::Mat& mask, cv::Point first);

/* The outlines of every blob the last run of analysis kept, in blob order, numbered by their
   defects when the run grouped them; false when the library holds no analysed image or no blob
   table for that run. */
bool ReadKeptBlobs(BlobAnalysis& analysis, std::vector<KeptBlob>& blobs);

#endif
