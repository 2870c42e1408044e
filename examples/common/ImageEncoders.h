// The encoders behind the hosts' picture files: PNG through libpng (grey or
// colour) and 8-bit grey BMP by a few lines of their own, so that no host loads
// OpenCV's image codecs.
#ifndef EXAMPLES_IMAGE_ENCODERS_H
#define EXAMPLES_IMAGE_ENCODERS_H

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

/* The PNG file of an 8-bit grey (1 channel) or colour (3 channels, BGR) image; false for any
   other image or when libpng fails. */
bool EncodePng(const cv::Mat& image, std::vector<std::uint8_t>& png);

/* The BMP file of an 8-bit grey image: a grey palette, rows bottom up; false for any other image. */
bool EncodeGreyBmp(const cv::Mat& grey, std::vector<std::uint8_t>& bmp);

#endif
