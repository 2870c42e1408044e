// JPEG files decoded through libjpeg with an error manager of the layer's own:
// a corrupt file is reported as damaged instead of the codec printing "Corrupt
// JPEG data" to standard error (as it does when OpenCV decodes) and handing back
// an image with made-up parts.
#ifndef VELLUMOR_IMAGING_JPEG_DECODER_H
#define VELLUMOR_IMAGING_JPEG_DECODER_H

#include <cstddef>
#include <cstdint>

#include <opencv2/core.hpp>

namespace ImagingLibrary::detail {

/* What decoding a JPEG file gave. */
enum class JpegResult {
    Decoded,   //!< pixels holds the image
    Damaged,   //!< the codec found the file corrupt: an error, or any warning about its data
    NotHandled //!< four components (CMYK or YCCK): left to OpenCV's own conversion
};

/* Decodes a JPEG as OpenCV does, pixels as stored (no EXIF rotation): 1 channel for grey, 3
   channels in BGR order for colour. */
JpegResult DecodeJpeg(const std::uint8_t* bytes, std::size_t size, cv::Mat& pixels);

} // namespace ImagingLibrary::detail

#endif
