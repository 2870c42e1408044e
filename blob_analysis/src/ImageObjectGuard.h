// An 8-bit image of the imaging layer for the length of one call, freed on every way out.
#ifndef VELLUMOR_IMAGE_OBJECT_GUARD_H
#define VELLUMOR_IMAGE_OBJECT_GUARD_H

#include <cstdint>

#include "ImagingLibrary.h"

class ImageObjectGuard {
public:
    ImageObjectGuard(ImagingId system, std::int32_t width, std::int32_t height) {
        ImagingLibrary::AllocImage(system, width, height, ImagingLibrary::kImageType8Bit,
                                   ImagingLibrary::kImageAttributesProcessing, &id_);
    }
    ~ImageObjectGuard() {
        if (id_ != 0) ImagingLibrary::FreeImage(id_);
    }
    ImageObjectGuard(const ImageObjectGuard&) = delete;
    ImageObjectGuard& operator=(const ImageObjectGuard&) = delete;
    ImagingId id() const { return id_; }

private:
    ImagingId id_ = 0;
};

#endif
