// The outlines of the blobs a run kept, recovered from its analysed image (kept
// blobs are 255, everything else 0), for the overlay; the features come from
// the library's blob table.
#ifndef EXAMPLES_KEPT_BLOBS_H
#define EXAMPLES_KEPT_BLOBS_H

#include <string>
#include <vector>

#include <opencv2/core.hpp>

struct KeptBlob {
    std::vector<cv::Point> outline;  // outer boundary pixels
    cv::Point firstPixel;            // first pixel in raster order
    cv::Rect box;
};

/* The 8-connected blobs of the analysed image file, ordered like the library's blob
   results (by first pixel in raster order); false when the file cannot be read. */
bool ReadKeptBlobs(const std::string& analysedImageFile, std::vector<KeptBlob>& blobs);

#endif
