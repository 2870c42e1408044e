#include "ImageObject.h"

#include <cstring>
#include <new>

#include "Guarded.h"
#include "PixelPool.h"

namespace ImagingLibrary::detail {
namespace {

/* Number of matrix headers that refer to the buffer (OpenCV changes it atomically). */
int ViewCount(const cv::Mat& m) {
    return m.u != nullptr ? __atomic_load_n(&m.u->refcount, __ATOMIC_ACQUIRE) : 0;
}

void SetEveryPixel(cv::Mat& m, unsigned char value) {
    if (m.isContinuous()) {
        std::memset(m.data, value, m.total());
        return;
    }
    for (int y = 0; y < m.rows; ++y) std::memset(m.ptr(y), value, static_cast<std::size_t>(m.cols));
}

} // namespace

ImageObject::ImageObject(int w, int h)
    : Object(ObjectKind::Image), width(w), height(h), child(false), pendingFill_(0), copyShared_(false),
      borrowed_(false) {}

ImageObject::ImageObject(std::shared_ptr<ImageObject> parent, cv::Rect area)
    : Object(ObjectKind::Image), width(area.width), height(area.height), child(true),
      pendingFill_(-1), copyShared_(false), borrowed_(false), parent_(std::move(parent)), area_(area) {}

bool ImageObject::Shared() const { return borrowed_ || ViewCount(pixels) > 1; }

void ImageObject::Materialise() {
    if (child) {
        parent_->Materialise();
        pixels = parent_->pixels(area_);
        return;
    }
    if (pixels.empty()) {
        pixels = PooledImage(width, height);
    } else if (copyShared_ && Shared()) {
        cv::Mat own = PooledImage(width, height);
        if (pendingFill_ < 0) pixels.copyTo(own);
        pixels = own;
    }
    copyShared_ = false;
    borrowed_ = false;
    if (pendingFill_ >= 0) {
        SetEveryPixel(pixels, static_cast<unsigned char>(pendingFill_));
        pendingFill_ = -1;
    }
}

void ImageObject::Resolve() {
    if (child) {
        parent_->Resolve();
        pixels = parent_->pixels(area_);
        return;
    }
    if (copyShared_ && pendingFill_ < 0 && !pixels.empty()) return;
    Materialise();
}

void ImageObject::PrepareOverwrite() {
    if (child) {
        Materialise(); // the rest of the parent's pixels stay as they are
        return;
    }
    if (pixels.empty() || (copyShared_ && Shared())) pixels = PooledImage(width, height);
    copyShared_ = false;
    borrowed_ = false;
    pendingFill_ = -1;
}

void ImageObject::Fill(unsigned char value) {
    if (!child && (copyShared_ || !Shared())) {
        // Nobody else sees these bytes: remember the value instead of writing it. A buffer shared
        // as a copy stays with the other image.
        if (copyShared_) pixels.release();
        copyShared_ = false;
        borrowed_ = false;
        pendingFill_ = value;
        return;
    }
    Materialise();
    SetEveryPixel(pixels, value);
}

cv::Mat ImageObject::ShareOut() {
    Resolve();
    if (child || borrowed_) return pixels.clone(); // a parent's view, or the caller's bytes: a copy
    copyShared_ = true;
    return pixels;
}

bool ImageObject::ShareCopyOf(ImageObject& source) {
    if (child || source.child || width != source.width || height != source.height) return false;
    if (&source == this) return true;
    // A child or a blob result that sees this image's pixels must go on seeing them. One that sees
    // the source's pixels may share them further only when the source already shares them as a
    // copy (a decoded file): a write to the source then takes a buffer of its own either way.
    if (Shared() || (source.Shared() && !source.copyShared_)) return false;
    if (source.pendingFill_ >= 0) {
        Fill(static_cast<unsigned char>(source.pendingFill_));
        return true;
    }
    pixels = source.pixels;
    copyShared_ = source.copyShared_ = true;
    borrowed_ = source.borrowed_;
    pendingFill_ = -1;
    return true;
}

bool ImageObject::AdoptShared(const cv::Mat& whole) {
    if (child || whole.cols != width || whole.rows != height || !whole.isContinuous() || Shared()) return false;
    pixels = whole;
    copyShared_ = true;
    borrowed_ = false;
    pendingFill_ = -1;
    return true;
}

bool ImageObject::Borrow(const cv::Mat& caller) {
    if (child || caller.cols != width || caller.rows != height || !caller.isContinuous() || Shared()) return false;
    pixels = caller;
    copyShared_ = true;
    borrowed_ = true;
    pendingFill_ = -1;
    return true;
}

std::shared_ptr<ImageObject> FindImage(ImagingId id) {
    auto image = FindImageLazy(id);
    if (!image) return nullptr;
    if (!Guarded([&] { image->Materialise(); })) return nullptr;
    return image;
}

} // namespace ImagingLibrary::detail
