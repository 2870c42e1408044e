// vellumor.BlobStream: the line-by-line inspection of BlobStream for Python.
#ifndef VELLUMOR_PYTHON_STREAM_BINDING_H
#define VELLUMOR_PYTHON_STREAM_BINDING_H

#include <pybind11/pybind11.h>

namespace binding {

/* Adds BlobStream and StreamResult to the module. */
void DefineBlobStream(pybind11::module_& module);

}  // namespace binding

#endif
