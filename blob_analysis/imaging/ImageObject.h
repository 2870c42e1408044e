// The image object of the registry: an 8-bit, one-band OpenCV matrix.
// A child image's matrix is a region of its parent's and shares its pixels.
#ifndef VELLUMOR_IMAGING_IMAGE_OBJECT_H
#define VELLUMOR_IMAGING_IMAGE_OBJECT_H

#include <memory>
#include <utility>

#include <opencv2/core.hpp>

#include "Registry.h"

namespace ImagingLibrary::detail {

struct ImageObject : Object {
    explicit ImageObject(cv::Mat m) : Object(ObjectKind::Image), pixels(std::move(m)) {}
    cv::Mat pixels; // CV_8UC1
};

inline std::shared_ptr<ImageObject> FindImage(ImagingId id) {
    return FindAs<ImageObject>(id, ObjectKind::Image);
}

} // namespace ImagingLibrary::detail

#endif
