// Checks and conversions of the run arguments.
#include "ImageArgument.h"

#include <cmath>
#include <limits>

#include "BindingSupport.h"
#include "vellumor/ColourImage.h"
#include "vellumor/Limits.h"
#include "vellumor/PixelLimit.h"

namespace binding {

namespace {

// Gives the bare class name for messages, such as list or float64, without its module.
std::string TypeName(const py::handle& value) {
    return py::cast<std::string>(py::str(py::type::of(value).attr("__name__")));
}

// Looks at the type only; whether the file exists and can be read is left to RequireReadableFile
// in ToImageArgument.
bool IsPathLike(const py::handle& value) {
    return py::isinstance<py::str>(value) || py::isinstance<py::bytes>(value) || py::hasattr(value, "__fspath__");
}

// NumPy's bool is not a subclass of Python's, so PyBool_Check misses it and it needs a test of its
// own.
bool IsBool(const py::handle& value) {
    return PyBool_Check(value.ptr()) || py::isinstance(value, py::module_::import("numpy").attr("bool_"));
}

/* A number of the kind numbers.<kind> (Real, Integral) that is not a bool. */
bool IsNumber(const py::handle& value, const char* kind) {
    // The abstract classes in numbers also cover NumPy scalars, which register there: an int64 is
    // Integral and Real, a float32 only Real. Bools must be excluded first, since Python counts
    // them as Integral.
    return !IsBool(value) && py::isinstance(value, py::module_::import("numbers").attr(kind));
}

// The range is tested while the extent still has its full width; after a cast to int, a side
// beyond the limit could look like a small or negative one.
int Side(py::ssize_t extent) {
    if (extent < 1) throw py::value_error("image must not be empty, but it has a side of 0 pixels");
    if (extent > std::numeric_limits<int>::max()) {
        throw py::value_error("image has a side of " + std::to_string(extent) + " pixels, more than the library takes");
    }
    return static_cast<int>(extent);
}

/* Channels per pixel of an image array: 1 for height x width, the third side for
   height x width x 1, 3 (BGR) or 4 (BGRA). TypeError for any other shape. */
int Channels(const py::array& array) {
    if (array.ndim() == 2) return 1;
    // Any number of dimensions other than 2 or 3 yields 0 here and so reaches the TypeError, as do
    // 2 channels. A shape of 480 x 640 x 3 gives 3.
    const py::ssize_t channels = array.ndim() == 3 ? array.shape(2) : 0;
    if (channels == 1 || channels == 3 || channels == 4) return static_cast<int>(channels);
    throw py::type_error("image array must be 2-D (height x width, grey) or height x width x 3 or 4 (colour, BGR or "
                         "BGRA as cv2.imread gives it), not " + std::to_string(array.ndim()) + "-D" +
                         (array.ndim() == 3 ? " with " + std::to_string(array.shape(2)) + " channels" : ""));
}

/* A C-ordered copy of the array unless it is C-ordered already. */
py::array CContiguous(const py::array& array) {
    // A slice such as image[:, ::2] or a Fortran-ordered array leaves gaps or swaps the axes in
    // memory, while the later readers walk the bytes row by row without strides.
    const bool cOrdered = (array.flags() & py::array::c_style) != 0;
    return cOrdered ? array : py::array(py::module_::import("numpy").attr("ascontiguousarray")(array));
}

/* Colour pixels as grey, converted as the library converts colour files. */
py::array GreyOfColour(const py::array& colour, int width, int height, int channels) {
    // Creating the array needs the GIL, so it is allocated before the release below; only raw
    // pointers are used while the GIL is free.
    py::array_t<std::uint8_t> grey({static_cast<py::ssize_t>(height), static_cast<py::ssize_t>(width)});
    const auto* pixels = static_cast<const std::uint8_t*>(colour.data());
    std::uint8_t* out = grey.mutable_data();
    // Rows follow each other without padding because the caller passes the result of CContiguous:
    // 640 BGR pixels make a stride of 1920 bytes.
    const std::size_t rowStride = static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
    bool converted = false;
    {
        // Other Python threads may run during the conversion. The GIL is taken back at the end of
        // this block, which is why the result is kept outside it and the error is raised only
        // afterwards.
        py::gil_scoped_release release;
        converted = vellumor::ColourToGrey(pixels, width, height, channels, rowStride, out);
    }
    if (!converted) Raise(PyExc_MemoryError, "no memory to convert the colour image to grey");
    return grey;
}

ImageArgument PixelArgument(const py::array& array) {
    // The element type comes first because the pixels are later read through byte pointers, which
    // would misread wider elements.
    if (!array.dtype().is(py::dtype::of<std::uint8_t>())) {
        throw py::type_error("image array must have dtype uint8 (8-bit grey or colour), not " +
                             py::cast<std::string>(py::str(array.dtype())));
    }
    const int channels = Channels(array);
    ImageArgument argument;
    argument.height = Side(array.shape(0));
    argument.width = Side(array.shape(1));
    // Checked before any copy: a run would not analyse such an image.
    if (!vellumor::WithinPixelLimit(argument.width, argument.height)) {
        throw py::value_error("image of " + std::to_string(argument.width) + " x " + std::to_string(argument.height) +
                              " pixels is beyond the pixel limit of " +
                              std::to_string(vellumor::MaxImagePixels()) + " pixels");
    }
    const py::array pixels = CContiguous(array);
    // A height x width x 1 array keeps its three dimensions but holds the same bytes as a grey
    // one, so it needs no conversion.
    argument.pixels = channels == 1 ? pixels : GreyOfColour(pixels, argument.width, argument.height, channels);
    return argument;
}

}  // namespace

// Arrays leave isFile false and carry pixels with their size; paths set isFile and leave width and
// height at 0, since the file is not decoded here.
ImageArgument ToImageArgument(const py::handle& image) {
    if (py::isinstance<py::array>(image)) return PixelArgument(py::reinterpret_borrow<py::array>(image));
    if (!IsPathLike(image)) {
        throw py::type_error("image must be a file path (str or os.PathLike) or a uint8 numpy array, not " +
                             TypeName(image));
    }
    ImageArgument argument;
    argument.isFile = true;
    argument.file = PathText(image, "image");
    RequireReadableFile(argument.file);
    return argument;
}

ThresholdArgument ToThresholdArgument(const py::handle& threshold) {
    // With automatic set to 1, the 0 is only a filler for the fixed level.
    if (threshold.is_none()) return {1, 0};
    const std::string expected =
        "threshold must be None (automatic) or a whole number 0.." + std::to_string(vellumor::kMaxThreshold) + ", not ";
    // A plain int skips the lookups in numbers. Otherwise the order decides the error: True or "5"
    // is not Real and gives a TypeError, 3.0 is Real but not Integral and gives a ValueError.
    if (!PyLong_CheckExact(threshold.ptr())) {  // numpy integers and other Integral types
        if (!IsNumber(threshold, "Real")) throw py::type_error(expected + TypeName(threshold));
        if (!IsNumber(threshold, "Integral")) throw py::value_error(expected + py::cast<std::string>(py::repr(threshold)));
    }
    const py::int_ whole(py::reinterpret_borrow<py::object>(threshold));
    int overflow = 0;
    // An int beyond long long sets overflow instead of raising, so 10**30 gets the same range
    // message as 256 or -1.
    const long long level = PyLong_AsLongLongAndOverflow(whole.ptr(), &overflow);
    if (overflow != 0 || level < 0 || level > vellumor::kMaxThreshold) {
        throw py::value_error(expected + py::cast<std::string>(py::repr(threshold)));
    }
    return {0, static_cast<unsigned char>(level)};
}

// Only the exact lower-case strings match; "X", or the code 0 itself, falls through to the
// ValueError.
int ToDirection(const py::handle& direction) {
    if (py::isinstance<py::str>(direction)) {
        const std::string text = py::cast<std::string>(direction);
        if (text == "x") return 0;
        if (text == "y") return 1;
    }
    throw py::value_error("direction must be \"x\" or \"y\", not " + py::cast<std::string>(py::repr(direction)));
}

double ToPitch(const py::handle& pitch) {
    if (pitch.is_none()) throw py::value_error("run needs the pitch of the pattern in pixels (pitch=...)");
    // The exact checks spare plain floats and ints the slower lookup. A bool is not exactly an
    // int, so it goes to IsNumber and is refused.
    const bool exact = PyFloat_CheckExact(pitch.ptr()) || PyLong_CheckExact(pitch.ptr());
    if (!exact && !IsNumber(pitch, "Real")) {
        throw py::type_error("pitch must be a real number of pixels, not " + TypeName(pitch));
    }
    const double value = PyFloat_AsDouble(pitch.ptr());  // an int too large for a double fails
    // -1.0 may be a real value or the error mark, so the pending error decides. Only an overflow,
    // as from 10**400, is reworded as a ValueError; any other Python error is passed on unchanged.
    if (value == -1.0 && PyErr_Occurred()) {
        if (!PyErr_ExceptionMatches(PyExc_OverflowError)) throw py::error_already_set();
        PyErr_Clear();
        throw py::value_error("pitch " + py::cast<std::string>(py::repr(pitch)) + " is too large");
    }
    // Infinity and NaN are valid floats in Python and get this far. Zero and negative values are
    // not refused here.
    if (!std::isfinite(value)) {
        throw py::value_error("pitch must be a finite number of pixels, not " + py::cast<std::string>(py::repr(pitch)));
    }
    return value;
}

}  // namespace binding
