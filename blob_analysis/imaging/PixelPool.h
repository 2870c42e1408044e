// The allocator of the layer's image buffers: it keeps the buffers of freed
// images and hands them out again for images of the same byte size.
//
// A run allocates a few images of one size and frees them at its end; the next
// run of the same size then reuses those buffers instead of asking the
// operating system for fresh pages, whose first touch costs far more than the
// work done on them. Each thread keeps its own buffers, so threads never wait
// for one another here. A thread keeps no more bytes than it once had in use at
// the same time (what its runs need, whatever the image size) and only buffers
// of at least kPooledBufferMinBytes; a buffer that no allocation has wanted for
// a while (the images changed size) goes back to the system.
// When a thread ends, what it kept goes to a store shared by all threads, from
// which threads that start later take buffers of the sizes they need, so that
// a new thread's first run finds its pages present: the store keeps no more
// than the threads held at once (in use, or kept by a live thread for its next
// images), and gives back buffers that no
// thread has wanted for a while (many requests passed them by, or a second
// went by). Buffers of 2 MiB and more are mapped in huge pages where the
// kernel offers them.
// When the last system is freed, what waited in the store for a second goes
// back; what the freeing thread kept and what threads that just ended handed
// over waits that long for threads that start next (short-lived threads that
// each make their own object, one group after another) and goes back at the
// store's next use after it. Built with AddressSanitizer the pool keeps
// nothing, so that every use of a freed image's pixels is still caught.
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

/* Whether freed buffers are kept at all. */
#if defined(VELLUMOR_POOL_DISABLED)
constexpr bool kPoolEnabled = false;
#else
constexpr bool kPoolEnabled = true;
#endif
/* Smaller buffers are freed at once: the system allocator serves them cheaply. */
constexpr std::size_t kPooledBufferMinBytes = std::size_t{1} << 20;

/* The recycling allocator; lives until the process ends, safe to use from several threads. */
cv::MatAllocator* PixelAllocator();

/* Something a thread keeps that it can do without: asked, when the thread wants a buffer of bytes
   and neither it nor the shared store keeps one, to free a buffer of exactly that size that it
   alone holds; true when it did. */
using SpareBuffer = bool (*)(std::size_t bytes);

/* Sets the function asked (the decoded-file cache's); the last one set is asked. */
void SetSpareBuffer(SpareBuffer spare);

/* A new width x height 8-bit continuous matrix from the pool; its bytes are unspecified.
   Throws what cv::Mat throws. */
cv::Mat PooledImage(int width, int height);

/* Frees every buffer the calling thread and the shared store keep. */
void ReleasePooledBuffers();

/* Hands what the calling thread keeps to the shared store, and frees what has waited there for a
   second or more; the rest goes once it has waited that long, when the store is next used. */
void ReleaseIdlePooledBuffers();

/* Bytes the calling thread keeps now (for tests). */
std::size_t PooledBytes();

/* Bytes the shared store keeps now, from threads that ended (for tests). */
std::size_t SharedPooledBytes();

} // namespace ImagingLibrary::detail

#endif
