// The feature matrix argument of classify and outputs: a 2-D array of float32
// or float64 values, one row per vector, handed to the library as C-ordered
// float32 rows.
#ifndef CINDREL_PYTHON_FEATURE_MATRIX_H
#define CINDREL_PYTHON_FEATURE_MATRIX_H

#include <cstddef>

#include <pybind11/numpy.h>

namespace binding {

namespace py = pybind11;

struct FeatureMatrix {
    py::array_t<float, py::array::c_style | py::array::forcecast> values;  //!< rows x columns, C order
    std::size_t rows;
    std::size_t columns;

    const float* Row(std::size_t row) const { return values.data() + row * columns; }
};

/* X as float32 rows: any array-like of booleans, integers or floating point with two dimensions.
   A C-ordered float32 array is used as it is; others are converted once. TypeError for another
   dtype or number of dimensions; ValueError when the columns are not the network's inputs. */
FeatureMatrix ToFeatureMatrix(const py::handle& X, int inputs);

}  // namespace binding

#endif
