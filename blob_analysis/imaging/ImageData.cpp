// Reading an image's size and pixels back out of the registry.
#include <cstdint>
#include <cstring>

#include "ImageObject.h"
#include "ImagingLibrary.h"

namespace ImagingLibrary {

// Either pointer may be null when only the other dimension is wanted; an id that finds no image
// gives 0 by 0 and false.
bool InquireImageSize(ImagingId image, std::int32_t* width, std::int32_t* height) {
    const auto source = detail::FindImage(image);
    const std::int32_t columns = source ? source->pixels.cols : 0;
    const std::int32_t rows = source ? source->pixels.rows : 0;
    if (width != nullptr) *width = columns;
    if (height != nullptr) *height = rows;
    return source != nullptr;
}

// The size must equal the image's exactly, or nothing is written; bytes needs room for width *
// height.
bool GetImageData(ImagingId image, std::int32_t width, std::int32_t height, void* bytes) {
    const auto source = detail::FindImage(image);
    if (!source || bytes == nullptr || source->pixels.cols != width || source->pixels.rows != height) {
        return false;
    }
    auto* out = static_cast<std::uint8_t*>(bytes);
    const std::size_t rowBytes = static_cast<std::size_t>(width);
    for (std::int32_t row = 0; row < height; ++row) {
        // The output is packed while the matrix may pad its rows, hence a copy per row: at width
        // 5, row 2 lands at byte 10.
        std::memcpy(out + static_cast<std::size_t>(row) * rowBytes, source->pixels.ptr<std::uint8_t>(row), rowBytes);
    }
    return true;
}

} // namespace ImagingLibrary
