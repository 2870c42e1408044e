// Conversion and checks of the feature matrix argument.
#include "FeatureMatrix.h"

#include <cmath>
#include <string>

namespace binding {

namespace {

std::string DtypeName(const py::array& array) {
    return py::cast<std::string>(py::str(array.dtype()));
}

}  // namespace

/* ValueError naming the first value that is not a finite number as float32: the bounds would map
   NaN to an input the network then classifies as if it meant something. */
static void RequireFinite(const float* values, std::size_t rows, std::size_t columns) {
    for (std::size_t i = 0; i < rows * columns; ++i) {
        if (!std::isfinite(values[i])) {
            throw py::value_error("X holds a value that is not a finite number (as float32) in row " +
                                  std::to_string(i / columns) + ", column " + std::to_string(i % columns));
        }
    }
}

FeatureMatrix ToFeatureMatrix(const py::handle& X, int inputs) {
    const py::array array = py::module_::import("numpy").attr("asarray")(X);
    // The kinds Classifier takes: booleans, integers and floating point of any size, as float32.
    const char kind = array.dtype().kind();
    if (kind != 'f' && kind != 'i' && kind != 'u' && kind != 'b') {
        throw py::type_error("X must hold numbers (bool, integer or floating point), not " + DtypeName(array));
    }
    if (array.ndim() != 2) {
        throw py::type_error("X must be a 2-D array (one row per feature vector; one vector is "
                             "x.reshape(1, -1)), not " + std::to_string(array.ndim()) + "-D");
    }
    const auto columns = static_cast<std::size_t>(array.shape(1));
    if (columns != static_cast<std::size_t>(inputs < 0 ? 0 : inputs)) {
        throw py::value_error("X has " + std::to_string(columns) + " columns, but the network has " +
                              std::to_string(inputs) + " inputs (NumInput)");
    }
    auto values = py::array_t<float, py::array::c_style | py::array::forcecast>::ensure(array);
    if (!values) throw py::error_already_set();
    const auto rows = static_cast<std::size_t>(array.shape(0));
    RequireFinite(values.data(), rows, columns);
    return FeatureMatrix{values, rows, columns};
}

}  // namespace binding
