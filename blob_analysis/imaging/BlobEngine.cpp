// Blob labelling: OpenCV's connected components, renumbered into raster order.
#include "BlobEngine.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace ImagingLibrary::detail {
namespace {

/* Column of the first pixel of a label in the top row of its box. */
int FirstColumn(const cv::Mat& labels, std::int32_t label, const cv::Rect& box) {
    const std::int32_t* row = labels.ptr<std::int32_t>(box.y);
    for (int x = box.x; x < box.x + box.width; ++x) {
        if (row[x] == label) return x;
    }
    return box.x; // not reached: the top row of a box holds a pixel of its label
}

/* The labels 1..n ordered by their first pixel in raster order. */
std::vector<std::int32_t> RasterOrder(const BlobLabels& blobs) {
    const std::size_t labels = blobs.labelCount();
    std::vector<int> firstColumn(labels, 0);
    for (std::size_t l = 1; l < labels; ++l) {
        firstColumn[l] = FirstColumn(blobs.labels, static_cast<std::int32_t>(l), blobs.box[l]);
    }
    std::vector<std::int32_t> order(labels > 0 ? labels - 1 : 0);
    std::iota(order.begin(), order.end(), 1);
    std::sort(order.begin(), order.end(), [&](std::int32_t a, std::int32_t b) {
        const int rowA = blobs.box[a].y;
        const int rowB = blobs.box[b].y;
        return rowA != rowB ? rowA < rowB : firstColumn[a] < firstColumn[b];
    });
    return order;
}

} // namespace

BlobLabels LabelBlobs(const cv::Mat& identifier, Foreground foreground) {
    BlobLabels blobs;
    if (identifier.empty()) return blobs;
    cv::Mat mask = foreground == Foreground::Zero ? cv::Mat(identifier == 0) : identifier;
    cv::Mat stats;
    cv::Mat centroids;
    const int labels = cv::connectedComponentsWithStats(mask, blobs.labels, stats, centroids, 8, CV_32S);
    blobs.area.assign(static_cast<std::size_t>(labels), 0);
    blobs.box.assign(static_cast<std::size_t>(labels), cv::Rect());
    for (int l = 0; l < labels; ++l) {
        const std::int32_t* s = stats.ptr<std::int32_t>(l);
        blobs.area[l] = s[cv::CC_STAT_AREA];
        blobs.box[l] = cv::Rect(s[cv::CC_STAT_LEFT], s[cv::CC_STAT_TOP], s[cv::CC_STAT_WIDTH],
                                s[cv::CC_STAT_HEIGHT]);
    }
    blobs.blobOf.assign(static_cast<std::size_t>(labels), -1);
    blobs.labelOf = RasterOrder(blobs);
    for (std::size_t i = 0; i < blobs.labelOf.size(); ++i) {
        blobs.blobOf[blobs.labelOf[i]] = static_cast<std::int32_t>(i);
    }
    return blobs;
}

void FillKeptBlobs(const BlobLabels& blobs, const std::vector<bool>& keep, std::uint8_t value,
                   cv::Mat& target) {
    if (blobs.labels.empty() || target.empty()) return;
    std::vector<std::uint8_t> fillLabel(blobs.labelCount(), 0);
    bool any = false;
    for (std::size_t i = 0; i < blobs.count() && i < keep.size(); ++i) {
        if (keep[i]) {
            fillLabel[blobs.labelOf[i]] = 1;
            any = true;
        }
    }
    if (!any) return;
    const int rows = std::min(target.rows, blobs.labels.rows);
    const int cols = std::min(target.cols, blobs.labels.cols);
    for (int y = 0; y < rows; ++y) {
        const std::int32_t* labelRow = blobs.labels.ptr<std::int32_t>(y);
        std::uint8_t* out = target.ptr<std::uint8_t>(y);
        for (int x = 0; x < cols; ++x) {
            if (fillLabel[labelRow[x]]) out[x] = value;
        }
    }
}

} // namespace ImagingLibrary::detail
