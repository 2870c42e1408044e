#include "KeptBlobs.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>

#include "GreyImageFile.h"

namespace {

bool RasterBefore(const cv::Point& a, const cv::Point& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; }

}  // namespace

bool ReadKeptBlobs(const std::string& analysedImageFile, std::vector<KeptBlob>& blobs) {
    blobs.clear();
    const cv::Mat analysed = ReadGreyImageFile(analysedImageFile);
    if (analysed.empty()) return false;
    std::vector<std::vector<cv::Point>> outlines;
    cv::findContours(analysed > 0, outlines, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
    for (auto& outline : outlines) {
        // The topmost-leftmost pixel of a blob always lies on its outer boundary.
        const cv::Point first = *std::min_element(outline.begin(), outline.end(), RasterBefore);
        const cv::Rect box = cv::boundingRect(outline);
        blobs.push_back({std::move(outline), first, box});
    }
    std::sort(blobs.begin(), blobs.end(),
              [](const KeptBlob& a, const KeptBlob& b) { return RasterBefore(a.firstPixel, b.firstPixel); });
    return true;
}
