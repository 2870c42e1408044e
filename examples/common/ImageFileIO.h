// Writing image files in the example hosts: the encoding is one small function
// (PNG through libpng, grey BMP; ImageEncoders.h), so that the codec behind it
// can be changed in one place. The vellumor hosts read images through vellumor
// itself (GreyImageFile.h).
#ifndef EXAMPLES_IMAGE_FILE_IO_H
#define EXAMPLES_IMAGE_FILE_IO_H

#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

/* A picture (8-bit grey or BGR) encoded in the format an extension names: ".png" (grey or BGR) or
   ".bmp" (grey); false when it cannot be. */
bool EncodeImage(const std::string& extension, const cv::Mat& picture, std::vector<std::uint8_t>& bytes);

/* Writes a picture to path in the format its extension names. The file is written under a
   temporary name in its folder and renamed over path, so that path holds the old file or the
   new one, never a part; a symbolic link planted at path is replaced, not followed. False when
   it could not be written. */
bool WriteImage(const std::string& path, const cv::Mat& picture);

#endif
