// The pixel limit of vellumor: the largest image, in pixels (width x height),
// that a run takes on, from an image file as from pixels in memory.
//
// A file whose header claims more pixels is unreadable and is not decoded; a
// memory image with more pixels is analysed as an unreadable file is (size 0,
// no analysed image, feature values unchanged). A run whose working images
// cannot all be had fails the same way instead of running out of memory
// halfway. The limit holds for every object and thread of the process; a host
// sets it once, before its runs.
#ifndef VELLUMOR_PIXEL_LIMIT_H
#define VELLUMOR_PIXEL_LIMIT_H

#include <cstdint>

#include "Export.h"

namespace ImagingLibrary {

/* The limit in force until a host sets another: 2^30 pixels, the most that OpenCV decodes. */
inline constexpr std::uint64_t kDefaultMaxImagePixels = std::uint64_t{1} << 30;

/* Sets the pixel limit for the whole process; 0 restores kDefaultMaxImagePixels. */
VELLUMOR_API void SetMaxImagePixels(std::uint64_t pixels);

/* The pixel limit in force. */
VELLUMOR_API std::uint64_t MaxImagePixels();

/* True when an image of width x height pixels is within the limit (both sides at least 1). */
VELLUMOR_API bool WithinPixelLimit(std::uint64_t width, std::uint64_t height);

} // namespace ImagingLibrary

#endif
