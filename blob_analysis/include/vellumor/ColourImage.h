// Colour pixels in memory as grey, converted exactly as colour image files are
// when they are read, so that a colour image gives the same run from memory as
// from its file.
#ifndef VELLUMOR_COLOUR_IMAGE_H
#define VELLUMOR_COLOUR_IMAGE_H

#include <cstddef>
#include <cstdint>

#include "Export.h"

namespace vellumor {

/* Converts height rows of width colour pixels, rowStride bytes from one row to the next, into
   width x height grey bytes (rows packed). channels 3 is blue, green, red; 4 is blue, green, red,
   alpha (the order OpenCV's cv::imread gives; the alpha is ignored). Grey is
   0.299 R + 0.587 G + 0.114 B, rounded as the readers of colour image files round it. False, with
   grey untouched, for another channel count, a side below 1 or a rowStride below width x channels. */
VELLUMOR_API bool ColourToGrey(const std::uint8_t* colour, int width, int height, int channels,
                               std::size_t rowStride, std::uint8_t* grey) noexcept;

} // namespace vellumor

#endif
