#include "KeptBlobs.h"

#include <algorithm>
#include <cstddef>

#include "vellumor/BlobAnalysis.h"
#include "vellumor/Results.h"

namespace {

/* The eight neighbours clockwise on the screen (y grows downwards), from the west. */
const cv::Point kNeighbours[8] = {{-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}};

bool IsBlob(const cv::Mat& mask, cv::Point p) {
    return p.x >= 0 && p.y >= 0 && p.x < mask.cols && p.y < mask.rows && mask.at<unsigned char>(p) != 0;
}

int NeighbourIndex(cv::Point offset) {
    for (int i = 0; i < 8; ++i) {
        if (kNeighbours[i] == offset) return i;
    }
    return 0;
}

}  // namespace

std::vector<cv::Point> TraceOutline(const cv::Mat& mask, cv::Point first) {
    // Moore-neighbour tracing: from the pixel it entered from, go clockwise round the current
    // pixel to the next blob pixel. The walk is done when it is back at the first pixel and
    // would take the step it took first (a one-pixel-wide part is walked both ways).
    std::vector<cv::Point> outline = {first};
    cv::Point current = first;
    cv::Point back = first + kNeighbours[0];  // never the blob's: first is its first pixel
    // A bound for a mask that breaks the promise about first: each boundary pixel is entered at
    // most four times.
    const std::size_t mostSteps = 4 * static_cast<std::size_t>(mask.total()) + 4;
    for (std::size_t step = 0; step < mostSteps; ++step) {
        const int from = NeighbourIndex(back - current);
        int found = -1;
        for (int turn = 1; turn <= 8 && found < 0; ++turn) {
            if (IsBlob(mask, current + kNeighbours[(from + turn) % 8])) found = (from + turn) % 8;
        }
        if (found < 0) break;  // a blob of one pixel
        const cv::Point next = current + kNeighbours[found];
        if (current == first && outline.size() > 1 && next == outline[1]) {
            outline.pop_back();  // the first pixel again
            break;
        }
        back = current + kNeighbours[(found + 7) % 8];
        current = next;
        outline.push_back(current);
    }
    return outline;
}

bool ReadKeptBlobs(BlobAnalysis& analysis, std::vector<KeptBlob>& blobs) {
    blobs.clear();
    int width = 0;
    int height = 0;
    if (!vellumor::AnalysedImageSize(analysis, &width, &height)) return false;
    cv::Mat analysed(height, width, CV_8UC1);
    if (!vellumor::CopyAnalysedImage(analysis, analysed.data, width, height)) return false;
    const int count = analysis.GetBlobCount();
    if (count < 0) return false;
    const bool grouped = analysis.defectDistance > 0.0;
    int lastDefect = -1;
    for (int blob = 0; blob < count; ++blob) {
        cv::Point first;
        if (!vellumor::KeptBlobFirstPixel(analysis, blob, &first.x, &first.y)) return false;
        // Defects are numbered in the order of their first blobs, so a defect's first piece is
        // the first blob that names a defect beyond every earlier one.
        const int defect = grouped ? analysis.GetDefectOfBlob(blob) : blob;
        if (defect < 0) return false;
        const bool firstPiece = defect > lastDefect;
        lastDefect = std::max(lastDefect, defect);
        blobs.push_back({TraceOutline(analysed, first), first, defect + 1, firstPiece});
    }
    return true;
}
