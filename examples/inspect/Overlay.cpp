#include "Overlay.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <string>

#include <opencv2/imgproc.hpp>

#include "ImageFileIO.h"

namespace {

constexpr int kMinimumWidth = 384;  // small images are enlarged so the numbers stay readable
/* Pixels an enlarged picture may have: an image too narrow for the numbers is enlarged at most
   this far (a 1 x 20,000 image would otherwise ask for 384 x 7,680,000 colour pixels). */
constexpr std::uint64_t kMaxEnlargedPixels = std::uint64_t{1} << 24;
const cv::Scalar kFirstBlobColour(0, 0, 255);   // red: the first row's blob, or its defect's pieces
const cv::Scalar kOtherBlobColour(0, 200, 255); // orange: the other kept blobs
const cv::Scalar kLabelColour(0, 255, 255);     // yellow
const cv::Scalar kNoBlobColour(0, 255, 0);      // green

/* The factor that makes the image kMinimumWidth wide, as far as the pixel budget allows. */
int Enlargement(const cv::Mat& grey) {
    const int wanted = std::max(1, (kMinimumWidth + grey.cols - 1) / grey.cols);
    const double pixels = static_cast<double>(grey.cols) * grey.rows;
    const int allowed = static_cast<int>(std::sqrt(static_cast<double>(kMaxEnlargedPixels) / pixels));
    return std::max(1, std::min(wanted, allowed));
}

/* The overlay picture of a grey image. */
cv::Mat DrawOverlay(const cv::Mat& grey, const std::vector<KeptBlob>& blobs) {
    const int scale = Enlargement(grey);
    cv::Mat enlarged;
    cv::resize(grey, enlarged, cv::Size(), scale, scale, cv::INTER_NEAREST);
    cv::Mat picture;
    cv::cvtColor(enlarged, picture, cv::COLOR_GRAY2BGR);
    for (std::size_t i = 0; i < blobs.size(); ++i) {
        std::vector<std::vector<cv::Point>> outline(1);
        for (const cv::Point& p : blobs[i].outline) outline[0].emplace_back(p.x * scale + scale / 2, p.y * scale + scale / 2);
        const cv::Scalar colour = blobs[i].number == 1 ? kFirstBlobColour : kOtherBlobColour;
        cv::drawContours(picture, outline, 0, colour, 1, cv::LINE_8);
        if (!blobs[i].firstPiece) continue;
        // The number stands just above the first pixel of the blob, or of the defect's first
        // piece, which lies on the blob itself.
        const cv::Point first = blobs[i].firstPixel;
        const cv::Point corner(std::min(first.x * scale + 3, picture.cols - 12), std::max(10, first.y * scale - 3));
        cv::putText(picture, std::to_string(blobs[i].number), corner, cv::FONT_HERSHEY_SIMPLEX, 0.4, kLabelColour, 1,
                    cv::LINE_AA);
    }
    if (blobs.empty()) {
        cv::putText(picture, "no blob kept", cv::Point(4, 14), cv::FONT_HERSHEY_SIMPLEX, 0.45, kNoBlobColour, 1,
                    cv::LINE_AA);
    }
    return picture;
}

}  // namespace

bool WriteOverlay(const cv::Mat& grey, const std::vector<KeptBlob>& blobs, const std::string& pngFile) {
    cv::Mat picture;
    try {
        picture = DrawOverlay(grey, blobs);
    } catch (const cv::Exception&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    return WriteImage(pngFile, picture);
}
