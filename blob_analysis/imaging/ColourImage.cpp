// Colour pixels in memory to grey, by OpenCV's luminance conversion, the one the
// file readers apply to decoded colour files.
#include "vellumor/ColourImage.h"

#include <exception>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace vellumor {

bool ColourToGrey(const std::uint8_t* colour, int width, int height, int channels, std::size_t rowStride,
                  std::uint8_t* grey) noexcept {
    if ((channels != 3 && channels != 4) || width < 1 || height < 1 ||
        rowStride < static_cast<std::size_t>(width) * static_cast<std::size_t>(channels)) {
        return false;
    }
    try {
        const cv::Mat in(height, width, CV_8UC(channels), const_cast<std::uint8_t*>(colour), rowStride);
        cv::Mat out(height, width, CV_8UC1, grey);
        cv::cvtColor(in, out, channels == 3 ? cv::COLOR_BGR2GRAY : cv::COLOR_BGRA2GRAY);
        return out.data == grey;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace vellumor
