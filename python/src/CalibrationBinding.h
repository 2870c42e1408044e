// vellumor.calibrate's call into the library's teaching (vellumor/Calibration.h).
#ifndef VELLUMOR_PYTHON_CALIBRATION_BINDING_H
#define VELLUMOR_PYTHON_CALIBRATION_BINDING_H

#include <pybind11/pybind11.h>

namespace binding {

/* Adds _calibrate to the module. */
void DefineCalibration(pybind11::module_& module);

}  // namespace binding

#endif
