// The pixel size an image file's header claims, read before the file is decoded,
// so that a small file claiming a huge image is refused without decoding it.
// Only BMP, PNG, JPEG, TIFF and PGM/PPM/PBM files are decoded.
#ifndef VELLUMOR_IMAGING_IMAGE_HEADER_H
#define VELLUMOR_IMAGING_IMAGE_HEADER_H

#include <cstddef>
#include <cstdint>

namespace ImagingLibrary::detail {

/* Width and height that the header of a BMP, PNG, JPEG, TIFF or PGM/PPM/PBM file claims;
   false when the header is not one of these or is cut short. */
bool ClaimedImageSize(const std::uint8_t* bytes, std::size_t size, std::uint64_t& width,
                      std::uint64_t& height);

/* True when the header is one of these formats and claims an image within the pixel limit: only
   such a file is decoded. Other formats, and cut headers, are refused rather than decoded at a
   size nobody checked. */
bool DecodableSize(const std::uint8_t* bytes, std::size_t size);

} // namespace ImagingLibrary::detail

#endif
