// Pixel memory for images that leave the library, such as a language binding's
// copy of the analysed image. It comes from the library's recycling allocator:
// a buffer of a megabyte or more is taken from the calling thread's kept buffers
// (or those that ended threads left), and goes back to the buffers of the thread
// that destroys it, so that a copy made after every run does not fault fresh
// pages in each time. The allocator's bounds hold for these buffers as for the
// library's own images.
#ifndef VELLUMOR_PIXEL_BUFFER_H
#define VELLUMOR_PIXEL_BUFFER_H

#include <cstddef>
#include <memory>

#include "BlobAnalysis.h"
#include "Export.h"

namespace vellumor {

class VELLUMOR_API PixelBuffer {
public:
    PixelBuffer() noexcept;
    ~PixelBuffer();
    PixelBuffer(PixelBuffer&&) noexcept;
    PixelBuffer& operator=(PixelBuffer&&) noexcept;
    PixelBuffer(const PixelBuffer&) = delete;
    PixelBuffer& operator=(const PixelBuffer&) = delete;

    /* width x height bytes whose values are unspecified, in place of what the buffer held; false,
       leaving it empty, for a side below 1 or when memory runs out. */
    bool Allocate(int width, int height) noexcept;
    /* The first byte; null when empty. */
    unsigned char* Data() const noexcept;
    /* Bytes held; 0 when empty. */
    std::size_t Size() const noexcept;

private:
    struct Storage;
    std::unique_ptr<Storage> storage_;
    friend VELLUMOR_API bool ShareAnalysedImage(const BlobAnalysis& analysis, PixelBuffer& into);
};

/* The analysed image of the last run (as CopyAnalysedImage gives it) in a buffer of its size; false,
   leaving the buffer empty, before any run or when memory runs out. */
VELLUMOR_API bool CopyAnalysedImage(const BlobAnalysis& analysis, PixelBuffer& into);

/* The same without copying: the buffer shares the analysed image's pixels and keeps them alive
   after the object's next run, which writes a new analysed image beside them. Read them only:
   they are the object's too until its next run (ExportAnalysedImage writes them), and any write
   of the library to that image first takes a buffer of its own. For a binding that copies them
   only when they are asked for. */
VELLUMOR_API bool ShareAnalysedImage(const BlobAnalysis& analysis, PixelBuffer& into);

} // namespace vellumor

#endif
