// The inspection region and the don't-care mask of a run or an estimate, as Python
// passes them: region=(x, y, width, height) or None, mask= a file path, a 2-D uint8
// array of the image's size or None.
#ifndef VELLUMOR_PYTHON_AREA_ARGUMENT_H
#define VELLUMOR_PYTHON_AREA_ARGUMENT_H

#include <array>
#include <optional>

#include <pybind11/pybind11.h>

#include "ImageArgument.h"

class BlobAnalysis;

namespace binding {

namespace py = pybind11;

struct AreaArgument {
    std::optional<std::array<int, 4>> region;
    std::optional<ImageArgument> mask;

    /* Whether a region or a mask is given. */
    bool Restricts() const { return region.has_value() || mask.has_value(); }
    /* Sets the region and the mask on the object, clearing what is not given; false when the mask
       file cannot be read. Call without the interpreter lock. */
    bool ApplyTo(BlobAnalysis& analysis) const;
};

/* TypeError for a region that is not four whole numbers, ValueError for a corner below 0 or a side
   below 1; the mask as an image argument (ToImageArgument). */
AreaArgument ToAreaArgument(const py::handle& region, const py::handle& mask);

/* The message of a run or an estimate whose region or mask does not fit the image. */
inline constexpr char kAreaDoesNotFit[] =
    "the region or the mask does not fit the image (the region must lie inside it and, for run, hold three "
    "pitches along the direction; the mask must have the image's size)";
inline constexpr char kMaskUnreadable[] = "the mask cannot be read as an image";

}  // namespace binding

#endif
