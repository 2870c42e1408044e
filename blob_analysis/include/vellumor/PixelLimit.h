// The pixel limit of vellumor: the largest image, in pixels (width x height),
// that a run takes on, from an image file as from pixels in memory.
//
// A file whose header claims more pixels is unreadable and is not decoded; a
// memory image with more pixels is analysed as an unreadable file is (size 0,
// no analysed image, feature values unchanged). So is an image whose run would
// need more memory than the system has available (checked before the run's
// images are made, for images of more than a few million pixels), instead of
// the process being killed by the system halfway through. The limit holds for
// every object and thread of the process; a host sets it once, before its runs.
#ifndef VELLUMOR_PIXEL_LIMIT_H
#define VELLUMOR_PIXEL_LIMIT_H

#include <cstdint>

#include "Export.h"

namespace vellumor {

/* The limit in force until a host sets another: 2^30 pixels, the most that OpenCV decodes. */
inline constexpr std::uint64_t kDefaultMaxImagePixels = std::uint64_t{1} << 30;

/* Sets the pixel limit for the whole process; 0 restores kDefaultMaxImagePixels. */
VELLUMOR_API void SetMaxImagePixels(std::uint64_t pixels);

/* The pixel limit in force. */
VELLUMOR_API std::uint64_t MaxImagePixels();

/* True when an image of width x height pixels is within the limit (both sides at least 1). */
VELLUMOR_API bool WithinPixelLimit(std::uint64_t width, std::uint64_t height);

/* True unless a run on an image of width x height pixels would need more memory than the system
   has available now (as far as the system tells; without an answer, true). */
VELLUMOR_API bool RunFitsInMemory(std::uint64_t width, std::uint64_t height);

} // namespace vellumor

#endif
