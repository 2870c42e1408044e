// The process-wide pixel limit, read by the file header check and the memory
// image entry of a run.
#include "vellumor/PixelLimit.h"

#include <atomic>

namespace ImagingLibrary {
namespace {

std::atomic<std::uint64_t>& Limit() {
    static std::atomic<std::uint64_t> limit{kDefaultMaxImagePixels};
    return limit;
}

} // namespace

void SetMaxImagePixels(std::uint64_t pixels) {
    Limit().store(pixels == 0 ? kDefaultMaxImagePixels : pixels, std::memory_order_relaxed);
}

std::uint64_t MaxImagePixels() { return Limit().load(std::memory_order_relaxed); }

bool WithinPixelLimit(std::uint64_t width, std::uint64_t height) {
    if (width == 0 || height == 0) return false;
    const std::uint64_t limit = MaxImagePixels();
    // Either side beyond the limit is enough; this also keeps the product from overflowing.
    return width <= limit && height <= limit && width * height <= limit;
}

} // namespace ImagingLibrary
