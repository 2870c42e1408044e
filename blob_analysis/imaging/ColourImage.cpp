// Colour pixels in memory to grey, row by row with the conversion the decoders
// apply to colour files.
#include "vellumor/ColourImage.h"

#include <exception>

#include "GreyRows.h"

namespace vellumor {

bool ColourToGrey(const std::uint8_t* colour, int width, int height, int channels, std::size_t rowStride,
                  std::uint8_t* grey) noexcept {
    if ((channels != 3 && channels != 4) || width < 1 || height < 1 ||
        rowStride < static_cast<std::size_t>(width) * static_cast<std::size_t>(channels)) {
        return false;
    }
    using ImagingLibrary::detail::ColourOrder;
    const ColourOrder order = channels == 3 ? ColourOrder::Bgr : ColourOrder::Bgra;
    try {
        for (int y = 0; y < height; ++y) {
            ImagingLibrary::detail::ColourRowToGrey(colour + static_cast<std::size_t>(y) * rowStride, order, width,
                                                    grey + static_cast<std::size_t>(y) * static_cast<std::size_t>(width));
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace vellumor
