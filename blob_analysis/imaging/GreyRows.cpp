/*
 * Wraps the caller's row buffers in matrix headers so that OpenCV's conversion reads and writes
 * them in place; a single colour goes through as a row of one pixel, so it rounds alike.
 */
#include "GreyRows.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace ImagingLibrary::detail {

void ColourRowToGrey(const std::uint8_t* colour, ColourOrder order, int width, std::uint8_t* grey) {
    if (width <= 0) return;
    const bool alpha = order == ColourOrder::Bgra || order == ColourOrder::Rgba;
    const cv::Mat in(1, width, alpha ? CV_8UC4 : CV_8UC3, const_cast<std::uint8_t*>(colour));
    cv::Mat out(1, width, CV_8UC1, grey);
    // Indexed by the enumerator's value, so it must follow ColourOrder: Rgba, 3, picks
    // COLOR_RGBA2GRAY.
    static constexpr int kCodes[] = {cv::COLOR_BGR2GRAY, cv::COLOR_BGRA2GRAY, cv::COLOR_RGB2GRAY, cv::COLOR_RGBA2GRAY};
    cv::cvtColor(in, out, kCodes[static_cast<int>(order)]);
}

std::uint8_t GreyOf(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    const std::uint8_t rgb[3] = {red, green, blue};
    std::uint8_t grey = 0;
    ColourRowToGrey(rgb, ColourOrder::Rgb, 1, &grey);
    return grey;
}

} // namespace ImagingLibrary::detail
