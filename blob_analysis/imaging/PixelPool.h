// The allocator of the layer's image buffers: it keeps the buffers of freed
// images and hands them out again for images of the same byte size.
//
// A run allocates a dozen images of one size and frees them at its end; the
// next run of the same size then reuses those buffers instead of asking the
// operating system for fresh pages, whose first touch costs far more than the
// work done on them. The pool keeps at most kPooledBytesLimit bytes, only
// buffers of at least kPooledBufferMinBytes, and gives everything back when
// the last system is freed. Built with AddressSanitizer it keeps nothing, so
// that every use of a freed image's pixels is still caught.
#ifndef VELLUMOR_IMAGING_PIXEL_POOL_H
#define VELLUMOR_IMAGING_PIXEL_POOL_H

#include <cstddef>

#include <opencv2/core.hpp>

#if defined(__SANITIZE_ADDRESS__)
#define VELLUMOR_POOL_DISABLED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELLUMOR_POOL_DISABLED 1
#endif
#endif

namespace ImagingLibrary::detail {

/* Most bytes of freed buffers the pool keeps. */
#if defined(VELLUMOR_POOL_DISABLED)
constexpr std::size_t kPooledBytesLimit = 0;
#else
constexpr std::size_t kPooledBytesLimit = std::size_t{512} << 20;
#endif
/* Smaller buffers are freed at once: the system allocator serves them cheaply. */
constexpr std::size_t kPooledBufferMinBytes = std::size_t{1} << 20;

/* The recycling allocator; lives until the process ends, safe to use from several threads. */
cv::MatAllocator* PixelAllocator();

/* A new width x height 8-bit matrix from the pool, every pixel 0. Throws what cv::Mat throws. */
cv::Mat PooledZeroImage(int width, int height);

/* Frees every buffer the pool keeps. */
void ReleasePooledBuffers();

/* Bytes the pool keeps now (for tests). */
std::size_t PooledBytes();

} // namespace ImagingLibrary::detail

#endif
