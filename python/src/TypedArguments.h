// Arguments the binding checks itself, so that a wrong one raises the exception
// and message its users expect rather than pybind11's "incompatible function
// arguments", while help() and the docstrings still show the Python type each
// one takes. pybind11 takes the type name shown from the argument's caster; these
// casters take any object and leave the checks to the functions of
// ImageArgument.h and BindingSupport.h.
#ifndef VELLUMOR_PYTHON_TYPED_ARGUMENTS_H
#define VELLUMOR_PYTHON_TYPED_ARGUMENTS_H

#include <pybind11/pybind11.h>

namespace binding {

namespace py = pybind11;

/* An argument object as the caller passed it, shown as Kind::name. */
template <class Kind>
struct Checked {
    py::object object;
    operator const py::object&() const { return object; }
};

struct PathKind {
    static constexpr auto name = py::detail::const_name("str | bytes | os.PathLike[str] | os.PathLike[bytes]");
};
struct OptionalPathKind {
    static constexpr auto name =
        py::detail::const_name("str | bytes | os.PathLike[str] | os.PathLike[bytes] | None");
};
struct ImageKind {
    static constexpr auto name =
        py::detail::const_name("str | bytes | os.PathLike[str] | os.PathLike[bytes] | numpy.ndarray");
};
struct DirectionKind {
    static constexpr auto name = py::detail::const_name("str");
};
struct PitchKind {
    static constexpr auto name = py::detail::const_name("float");
};
struct OptionalPitchKind {
    static constexpr auto name = py::detail::const_name("float | None");
};
struct ThreadsKind {
    static constexpr auto name = py::detail::const_name("int | None");
};
struct ImagesKind {
    static constexpr auto name = py::detail::const_name(
        "Iterable[str | bytes | os.PathLike[str] | os.PathLike[bytes] | numpy.ndarray]");
};
struct ThresholdKind {
    static constexpr auto name = py::detail::const_name("int | None");
};
struct OptionalLevelKind {
    static constexpr auto name = py::detail::const_name("float | None");
};
struct RepeatsKind {
    static constexpr auto name = py::detail::const_name("int");
};
struct RegionKind {
    static constexpr auto name = py::detail::const_name("tuple[int, int, int, int] | None");
};
struct MaskKind {
    static constexpr auto name =
        py::detail::const_name("str | bytes | os.PathLike[str] | os.PathLike[bytes] | numpy.ndarray | None");
};
struct MatrixKind {
    static constexpr auto name = py::detail::const_name("numpy.typing.ArrayLike");
};

using PathArg = Checked<PathKind>;                       //!< a file path
using OptionalPathArg = Checked<OptionalPathKind>;       //!< a file path or None
using ImageArg = Checked<ImageKind>;                     //!< a file path or a numpy array of pixels
using DirectionArg = Checked<DirectionKind>;             //!< "x" or "y"
using PitchArg = Checked<PitchKind>;                     //!< a real number of pixels
using ThresholdArg = Checked<ThresholdKind>;             //!< None or a grey level 0..255
using RepeatsArg = Checked<RepeatsKind>;                 //!< a whole number of pitches
using OptionalPitchArg = Checked<OptionalPitchKind>;     //!< a real number of pixels, or None
using ThreadsArg = Checked<ThreadsKind>;                 //!< a number of threads, or None for one per core
using ImagesArg = Checked<ImagesKind>;                   //!< images, each as for ImageArg
using RegionArg = Checked<RegionKind>;                   //!< None or (x, y, width, height)
using MaskArg = Checked<MaskKind>;                       //!< None, a mask file or a mask array
using MatrixArg = Checked<MatrixKind>;                   //!< a feature matrix, anything numpy.asarray takes
using OptionalLevelArg = Checked<OptionalLevelKind>;     //!< None or a level from 0 to 1

/* Gives every function of the module, and every method of its classes, the text signature that
   inspect.signature reads: the argument names, kinds and default values pybind11 keeps for the
   function. pybind11 writes only a typed first line into the docstring, which inspect cannot read.
   Call once, after everything is defined. */
void AddTextSignatures(py::module_& module);

}  // namespace binding

namespace pybind11::detail {

template <class Kind>
struct type_caster<binding::Checked<Kind>> {
    PYBIND11_TYPE_CASTER(binding::Checked<Kind>, Kind::name);

    bool load(handle source, bool) {
        value.object = reinterpret_borrow<object>(source);
        return true;
    }
};

}  // namespace pybind11::detail

#endif
