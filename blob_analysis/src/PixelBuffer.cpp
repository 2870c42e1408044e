// Pixel buffers handed out of the library, from the allocator of its images.
#include "vellumor/PixelBuffer.h"

#include <new>

#include <opencv2/core.hpp>

#include "ImageObject.h"
#include "PixelPool.h"
#include "vellumor/Results.h"

namespace vellumor {

/* The matrix that owns the pixels: destroying it gives them back to the allocator. */
struct PixelBuffer::Storage {
    cv::Mat pixels;
};

// The special members are defaulted here and not in the header because Storage is a complete type
// only in this file.
PixelBuffer::PixelBuffer() noexcept = default;
PixelBuffer::~PixelBuffer() = default;
PixelBuffer::PixelBuffer(PixelBuffer&&) noexcept = default;
PixelBuffer& PixelBuffer::operator=(PixelBuffer&&) noexcept = default;

bool PixelBuffer::Allocate(int width, int height) noexcept {
    // The old pixels are released before the new ones are requested, so both are not held at once,
    // and each failure below leaves the buffer empty.
    storage_.reset();
    if (width < 1 || height < 1) return false;
    try {
        auto storage = std::make_unique<Storage>();
        storage->pixels = ImagingLibrary::detail::PooledImage(width, height);
        storage_ = std::move(storage);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const cv::Exception&) {
        return false; // OpenCV reports a failed allocation as its own error
    }
}

unsigned char* PixelBuffer::Data() const noexcept { return storage_ ? storage_->pixels.data : nullptr; }

// total() counts matrix elements, which equals bytes only as long as a pixel is one single-byte
// element.
std::size_t PixelBuffer::Size() const noexcept { return storage_ ? storage_->pixels.total() : 0; }

bool CopyAnalysedImage(const BlobAnalysis& analysis, PixelBuffer& into) {
    int width = 0;
    int height = 0;
    // The order matters: AnalysedImageSize fills width and height, which Allocate then uses. On
    // failure the caller's earlier contents are dropped too.
    if (!AnalysedImageSize(analysis, &width, &height) || !into.Allocate(width, height)) {
        into = PixelBuffer();
        return false;
    }
    if (CopyAnalysedImage(analysis, into.Data(), width, height)) return true;
    into = PixelBuffer();
    return false;
}

bool ShareAnalysedImage(const BlobAnalysis& analysis, PixelBuffer& into) {
    into = PixelBuffer();
    if (analysis.analysedImage == 0) return false;
    const auto image = ImagingLibrary::detail::FindImageLazy(analysis.analysedImage);
    if (!image) return false;
    try {
        auto storage = std::make_unique<PixelBuffer::Storage>();
        storage->pixels = image->ShareOut();
        // Data() hands out a bare pointer without a row stride, so rows with gaps between them
        // would be misread. Such an image is refused, and into stays empty from the reset at the
        // top.
        if (!storage->pixels.isContinuous()) return false;
        into.storage_ = std::move(storage);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const cv::Exception&) {
        return false;
    }
}

} // namespace vellumor
