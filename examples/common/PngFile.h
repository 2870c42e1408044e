// PNG files of the hosts' pictures (overlays, sample images, training curves),
// encoded through libpng: the hosts load no image codecs beyond the one they
// write with.
#ifndef EXAMPLES_PNG_FILE_H
#define EXAMPLES_PNG_FILE_H

#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

/* The PNG file of an 8-bit grey (1 channel) or colour (3 channels, BGR) image; false for any
   other image or when libpng fails. */
bool EncodePng(const cv::Mat& image, std::vector<std::uint8_t>& png);

/* Encodes the image and writes it to file, every write checked; false when either fails (a file
   that could not be written whole is removed). */
bool WritePng(const std::string& file, const cv::Mat& image);

#endif
