// The verdict rules of vellumor-inspect --verdict as a Python class.
#ifndef VELLUMOR_PYTHON_VERDICT_RULES_H
#define VELLUMOR_PYTHON_VERDICT_RULES_H

#include <pybind11/pybind11.h>

namespace binding {

namespace py = pybind11;

/* Adds VerdictRules to the module. */
void DefineVerdictRules(py::module_& m);

}  // namespace binding

#endif
