#include "Overlay.h"

#include <string>

#include <opencv2/imgproc.hpp>

#include "PngFile.h"

namespace {

constexpr int kMinimumWidth = 384;  // small images are enlarged so the numbers stay readable
const cv::Scalar kFirstBlobColour(0, 0, 255);   // red: the blob whose features are printed
const cv::Scalar kOtherBlobColour(0, 200, 255); // orange: the other kept blobs
const cv::Scalar kLabelColour(0, 255, 255);     // yellow
const cv::Scalar kNoBlobColour(0, 255, 0);      // green

}  // namespace

bool WriteOverlay(const cv::Mat& grey, const std::vector<KeptBlob>& blobs, const std::string& pngFile) {
    const int scale = std::max(1, (kMinimumWidth + grey.cols - 1) / grey.cols);
    cv::Mat enlarged;
    cv::resize(grey, enlarged, cv::Size(), scale, scale, cv::INTER_NEAREST);
    cv::Mat picture;
    cv::cvtColor(enlarged, picture, cv::COLOR_GRAY2BGR);
    for (std::size_t i = 0; i < blobs.size(); ++i) {
        std::vector<std::vector<cv::Point>> outline(1);
        for (const cv::Point& p : blobs[i].outline) outline[0].emplace_back(p.x * scale + scale / 2, p.y * scale + scale / 2);
        const cv::Scalar colour = i == 0 ? kFirstBlobColour : kOtherBlobColour;
        cv::drawContours(picture, outline, 0, colour, 1, cv::LINE_8);
        // The number stands just above the blob's first pixel, which lies on the blob itself.
        const cv::Point first = blobs[i].firstPixel;
        const cv::Point corner(std::min(first.x * scale + 3, picture.cols - 12), std::max(10, first.y * scale - 3));
        cv::putText(picture, std::to_string(i + 1), corner, cv::FONT_HERSHEY_SIMPLEX, 0.4, kLabelColour, 1,
                    cv::LINE_AA);
    }
    if (blobs.empty()) {
        cv::putText(picture, "no blob kept", cv::Point(4, 14), cv::FONT_HERSHEY_SIMPLEX, 0.45, kNoBlobColour, 1,
                    cv::LINE_AA);
    }
    return WritePng(pngFile, picture);
}
