// What an image file's structure says before it is decoded: the pixel size its
// header claims, so that a small file claiming a huge image is refused without
// decoding it, and whether the data the header promises are all there, so that
// a file cut short is refused instead of decoded into an image whose missing
// part the codec made up. Only BMP, PNG, JPEG, TIFF and PGM/PPM/PBM files are
// decoded.
#ifndef VELLUMOR_IMAGING_IMAGE_HEADER_H
#define VELLUMOR_IMAGING_IMAGE_HEADER_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ImagingLibrary::detail {

/* Width and height that the header of a BMP, PNG, JPEG, TIFF or PGM/PPM/PBM file claims;
   false when the header is not one of these or is cut short. */
bool ClaimedImageSize(const std::uint8_t* bytes, std::size_t size, std::uint64_t& width,
                      std::uint64_t& height);

/* Reads n bytes of a file at offset into out; false when it cannot. */
using ReadAt = bool (*)(void* file, std::uint64_t offset, std::size_t n, std::uint8_t* out);

/* The bytes ClaimedImageSize needs from a file of size bytes, read without reading it whole: its
   first bytes, and for a TIFF whose first directory lies beyond them, the 8-byte header followed
   by that directory (its offset changed to 8; sizes are inline values). Empty for a file of at
   most the first bytes' size, and when they cannot be read. */
std::vector<std::uint8_t> HeaderOfFile(std::uint64_t size, ReadAt read, void* file);

/* True when the header is one of these formats and claims an image within the pixel limit: only
   such a file is decoded. Other formats, and cut headers, are refused rather than decoded at a
   size nobody checked. */
bool DecodableSize(const std::uint8_t* bytes, std::size_t size);

/* True when the file's data are all within it, as far as its structure tells: JPEG up to the
   end-of-image marker, PNG up to the IEND chunk with every chunk's checksum right, BMP pixel
   data of the size the header gives, TIFF strips or tiles, binary PNM pixel data. False for a
   file cut short or damaged there, and for a file of another format. */
bool CompleteFile(const std::uint8_t* bytes, std::size_t size);

/* False when the data cannot hold the image the header claims, whatever they hold: PNG image
   data that would have to inflate beyond deflate's limit, Huffman-coded JPEG data with fewer bits
   than blocks. Such a file is damaged; it is refused before anything is allocated for it. */
bool DataCanHoldImage(const std::uint8_t* bytes, std::size_t size);

} // namespace ImagingLibrary::detail

#endif
