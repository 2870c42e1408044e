// The decoders of the five file formats the layer reads: PNG through libpng,
// JPEG through libjpeg, TIFF through libtiff, BMP and PNM by the layer's own
// code. Each decodes straight into an 8-bit grey image (colour rows converted
// one by one with the luminance weights of GreyRows.h), prints nothing, and
// refuses a file whose data cannot hold the image its header claims before the
// image is allocated. They are called only on files whose header and
// completeness ImageHeader.h checked.
#ifndef VELLUMOR_IMAGING_DECODERS_H
#define VELLUMOR_IMAGING_DECODERS_H

#include <cstddef>
#include <cstdint>

#include <sys/uio.h>

#include <opencv2/core.hpp>

#include "GreyRows.h"

namespace ImagingLibrary::detail {

/* What decoding a file gave. */
enum class Decoded {
    Grey,        //!< the image holds the file's grey pixels
    Damaged,     //!< corrupt, incomplete, or its data cannot hold the claimed image
    NotEightBit, //!< samples of more than 8 bits, or of floating point
};

/* Each decoder fills grey (CV_8UC1, made with grey's allocator) when it returns Decoded::Grey and
   leaves it alone otherwise. Pixels are taken as stored: no EXIF rotation, no gamma. */

/* Grey with or without alpha (1, 2 or 4 bits scaled to 8), colour, palette; alpha and
   transparency dropped. */
Decoded DecodePng(const std::uint8_t* bytes, std::size_t size, cv::Mat& grey);

/* Grey, colour (YCbCr, RGB), CMYK and YCCK; any warning of the codec about the data counts as
   damage. */
Decoded DecodeJpeg(const std::uint8_t* bytes, std::size_t size, cv::Mat& grey);

/* Every photometric interpretation libtiff turns into RGBA, 1 to 8 bits per sample, strips or
   tiles; the first directory only. */
Decoded DecodeTiff(const std::uint8_t* bytes, std::size_t size, cv::Mat& grey);

/* 1, 4 and 8 bits with a palette (RLE4 and RLE8 too), 16 bits (5-5-5 or 5-6-5), 24 and 32 bits;
   rows bottom up or top down. */
Decoded DecodeBmp(const std::uint8_t* bytes, std::size_t size, cv::Mat& grey);

/* What a BMP file's headers say, as the decoder reads them. */
struct BmpHeader {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    bool topDown = false;
    std::uint32_t bitsPerPixel = 0;
    std::uint32_t compression = 0;
    std::uint32_t greenMask = 0;
    std::size_t pixelOffset = 0;
    GreyPalette palette{};
    bool identityPalette = false; // entry i is grey level i, as grey images are written
};

/* The headers of a BMP file from its first size bytes, which reach at least to its pixels; false
   when they hold none the decoder takes. */
bool ReadBmpHeader(const std::uint8_t* bytes, std::size_t size, BmpHeader& header);

/* Reads the bytes of a file from offset on into the pieces one after the other, as preadv does
   (the pieces may be changed meanwhile); false when they cannot all be filled. At most
   kMaxPieces pieces at a time. */
using ReadPieces = bool (*)(void* file, std::uint64_t offset, iovec* pieces, int count);
constexpr int kMaxPieces = 1024;

/* Whether DecodeBmpRows decodes the file of fileSize bytes with these headers: uncompressed, with
   every row within the file and, unless 8-bit with the grey palette (whose rows go straight into
   the image), a stored row no longer than scratchBytes. */
bool BmpRowsReadable(const BmpHeader& header, std::uint64_t fileSize, std::size_t scratchBytes);

/* Decodes such a file as its rows are read through read, without its bytes in memory, into grey
   (made with grey's allocator); false, leaving grey alone, when the rows could not be read. The
   pixels are those DecodeBmp gives for the whole file's bytes. */
bool DecodeBmpRows(const BmpHeader& header, ReadPieces read, void* file, std::uint8_t* scratch, std::size_t scratchBytes,
                   cv::Mat& grey);

/* PBM, PGM and PPM, text (P1-P3) and binary (P4-P6), up to 255 grey levels. */
Decoded DecodePnm(const std::uint8_t* bytes, std::size_t size, cv::Mat& grey);

/* The BMP file of an 8-bit grey image: a grey palette, rows bottom up. */
bool EncodeGreyBmp(const cv::Mat& grey, std::vector<std::uint8_t>& bytes);

} // namespace ImagingLibrary::detail

#endif
