// Small binary test images drawn as rows of text.
#ifndef VELLUMOR_TESTS_TEXT_PICTURE_H
#define VELLUMOR_TESTS_TEXT_PICTURE_H

#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace imaging_test {

/* An 8-bit image from rows of text: '#' is 255, anything else 0. */
inline cv::Mat Picture(const std::vector<std::string>& rows) {
    cv::Mat m(static_cast<int>(rows.size()), static_cast<int>(rows[0].size()), CV_8UC1, cv::Scalar(0));
    for (int y = 0; y < m.rows; ++y) {
        for (int x = 0; x < m.cols; ++x) m.at<std::uint8_t>(y, x) = rows[y][x] == '#' ? 255 : 0;
    }
    return m;
}

}  // namespace imaging_test

#endif
