// The overlay picture of vellumor-inspect: the input image in colour with
// every kept blob outlined and numbered as its row in the CSV (the pieces of a
// grouped defect outlined alike and numbered once, on the first piece).
#ifndef EXAMPLES_OVERLAY_H
#define EXAMPLES_OVERLAY_H

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "KeptBlobs.h"

/* Writes the overlay of a grey image as PNG (replacing the file whole, never through a link planted
   there); false when it cannot be drawn or written. */
bool WriteOverlay(const cv::Mat& grey, const std::vector<KeptBlob>& blobs, const std::string& pngFile);

#endif
