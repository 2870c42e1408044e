// PNG files decoded through libpng with error and warning handlers of the
// layer's own, so that a damaged file is reported as unreadable instead of the
// codec printing to standard error (as it does when OpenCV decodes).
#ifndef VELLUMOR_IMAGING_PNG_DECODER_H
#define VELLUMOR_IMAGING_PNG_DECODER_H

#include <cstddef>
#include <cstdint>

#include <opencv2/core.hpp>

namespace ImagingLibrary::detail {

/* What decoding a PNG file gave. */
enum class PngResult {
    Decoded,    //!< pixels holds the image
    Damaged,    //!< the codec found the file corrupt or incomplete
    SixteenBit, //!< 16 bits per sample, which the layer does not read
};

/* Decodes an 8-bit PNG as OpenCV does: 1 channel for grey (with or without alpha), 3 channels
   in BGR order for colour and palette images; alpha and transparency are dropped, grey of 1, 2
   or 4 bits is scaled to 8 bits, and no gamma is applied. */
PngResult DecodePng(const std::uint8_t* bytes, std::size_t size, cv::Mat& pixels);

} // namespace ImagingLibrary::detail

#endif
