/*
 * Turns Python's region and mask arguments into an AreaArgument and applies it to a BlobAnalysis.
 * The conversion inspects Python objects and raises Python errors, so it needs the interpreter
 * lock; applying uses the converted values alone.
 */
#include "AreaArgument.h"

#include <climits>
#include <string>

#include "vellumor/BlobAnalysis.h"

namespace binding {

namespace {

std::array<int, 4> ToRegion(const py::handle& region) {
    const auto fail = [&region](PyObject* type) {
        const std::string text = py::cast<std::string>(py::repr(region));
        PyErr_SetString(type, ("region must be (x, y, width, height) in whole pixels, x and y at least 0, "
                               "width and height at least 1, not " + text).c_str());
        throw py::error_already_set();
    };
    // A str is a sequence too, so "1234" would pass the length test without a check of its own.
    if (!py::isinstance<py::sequence>(region) || py::isinstance<py::str>(region) || py::len(region) != 4) {
        fail(PyExc_TypeError);
    }
    std::array<int, 4> values{};
    const py::sequence items = py::reinterpret_borrow<py::sequence>(region);
    for (std::size_t i = 0; i < 4; ++i) {
        const py::object item = items[i];
        // Python's bool is a subclass of int, so True would otherwise count as 1.
        if (py::isinstance<py::bool_>(item) || !py::isinstance<py::int_>(item)) fail(PyExc_TypeError);
        const long long value = item.cast<long long>();
        // (0, 0, 0, 5) fails at i = 2, where the lower bound changes from 0 to 1. The upper bound
        // keeps the cast to int exact.
        if (value < (i < 2 ? 0 : 1) || value > INT_MAX) fail(PyExc_ValueError);
        values[i] = static_cast<int>(value);
    }
    return values;
}

}  // namespace

AreaArgument ToAreaArgument(const py::handle& region, const py::handle& mask) {
    AreaArgument area;
    if (!region.is_none()) area.region = ToRegion(region);
    if (!mask.is_none()) area.mask = ToImageArgument(mask);
    return area;
}

bool AreaArgument::ApplyTo(BlobAnalysis& analysis) const {
    // An object used before may still hold a region or a mask, hence the clearing in both
    // branches.
    if (region) {
        analysis.SetInspectionRegion((*region)[0], (*region)[1], (*region)[2], (*region)[3]);
    } else {
        analysis.ClearInspectionRegion();
    }
    if (!mask) {
        analysis.ClearDontCareMask();
        return true;
    }
    if (mask->IsFile()) return analysis.LoadDontCareMask(mask->file.c_str()) != 0;
    return analysis.SetDontCareMask(mask->Data(), mask->width, mask->height) != 0;
}

}  // namespace binding
