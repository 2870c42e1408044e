// Reading and writing image files in the example hosts. The encoding and the
// decoding are one small function each, so that the codec behind them can be
// changed in one place.
#ifndef EXAMPLES_IMAGE_FILE_IO_H
#define EXAMPLES_IMAGE_FILE_IO_H

#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

/* An image file as 8-bit grey; empty when it cannot be decoded. */
cv::Mat ReadGreyImage(const std::string& path);

/* A picture (8-bit grey or BGR) encoded in the format an extension names (".png", ".bmp"); false
   when it cannot be. */
bool EncodeImage(const std::string& extension, const cv::Mat& picture, std::vector<std::uint8_t>& bytes);

/* Writes a picture to path in the format its extension names. The file is written under a
   temporary name in its folder and renamed over path, so that path holds the old file or the
   new one, never a part; a symbolic link planted at path is replaced, not followed. False when
   it could not be written. */
bool WriteImage(const std::string& path, const cv::Mat& picture);

#endif
