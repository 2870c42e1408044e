// The image object of the registry: an 8-bit, one-band OpenCV matrix.
// A child image is a region of its parent and shares its pixels.
//
// A root image's pixels are made only when something needs them: a new image
// has no buffer until it is first used, a cleared image remembers its value
// instead of writing it, and a whole-image copy shares the source's buffer
// until one of the two is written. A child takes its view of the parent's
// pixels anew at each use, so it sees whatever the parent's pixels are then. FindImage hands out an image whose matrix
// holds its pixels and is its own to write; the layer's pixel operations use
// the finer steps below so that work whose result is overwritten is never done.
#ifndef VELLUMOR_IMAGING_IMAGE_OBJECT_H
#define VELLUMOR_IMAGING_IMAGE_OBJECT_H

#include <memory>
#include <utility>

#include <opencv2/core.hpp>

#include "Registry.h"

namespace ImagingLibrary::detail {

struct ImageObject : Object {
    /* A root image of the given size, every pixel 0, without a buffer yet. */
    ImageObject(int width, int height);
    /* A child: a region (inside the parent) of its parent's pixels, which it keeps alive. */
    ImageObject(std::shared_ptr<ImageObject> parent, cv::Rect area);

    /* Makes pixels hold the image's pixels, in a buffer that writing changes for this image (and
       its children) only. Throws what cv::Mat throws when memory runs out. */
    void Materialise();
    /* Makes pixels hold the image's pixels for reading only (a buffer shared as a copy stays shared). */
    void Resolve();
    /* Prepares pixels to be written in full without being read: a buffer of the image's size that
       belongs to this image; its bytes are unspecified. Throws as Materialise. */
    void PrepareOverwrite();
    /* Every pixel becomes value; the bytes are written only if another view of them exists. */
    void Fill(unsigned char value);
    /* Makes this image a copy of source (a root image of the same size) by sharing its buffer;
       false (and nothing changed) where sharing is not possible. */
    bool ShareCopyOf(ImageObject& source);
    /* Makes this image share a matrix of its size that something else keeps (a decoded file), as a
       copy that a write to this image leaves alone; false (nothing changed) where that is not possible. */
    bool AdoptShared(const cv::Mat& whole);
    /* Makes this image read the caller's continuous pixels of its size in place, as a copy that a
       write to this image (or to a copy shared from it) leaves alone; the caller keeps them alive
       and unchanged until the image and its copies are freed or written. False (nothing
       changed) where that is not possible. */
    bool Borrow(const cv::Mat& caller);
    /* The pixels for a reader outside the layer, without copying them: the image keeps them as a
       shared copy, so that a later write to it takes a buffer of its own first. Throws as
       Materialise. */
    cv::Mat ShareOut();
    /* True when pixels is a view that a child, a blob result or a copy may also see. */
    bool Shared() const;

    int width;
    int height;
    bool child;
    cv::Mat pixels; // CV_8UC1; valid after Materialise or PrepareOverwrite

private:
    int pendingFill_; // 0..255: every pixel has this value and pixels' bytes are stale; -1: none
    bool copyShared_; // pixels' buffer is shared with another root image as a copy
    bool borrowed_;   // pixels are the caller's (no reference count): always treated as shared
    std::shared_ptr<ImageObject> parent_; // a child's parent, null for a root image
    cv::Rect area_;                       // a child's region of its parent
};

/* The image of an identifier with its pixels ready to read and write; null if there is none or its
   pixels cannot be made. */
std::shared_ptr<ImageObject> FindImage(ImagingId id);

/* The image of an identifier as it is, perhaps without pixels yet. */
inline std::shared_ptr<ImageObject> FindImageLazy(ImagingId id) {
    return FindAs<ImageObject>(id, ObjectKind::Image);
}

} // namespace ImagingLibrary::detail

#endif
