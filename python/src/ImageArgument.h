// The arguments of a run as the library takes them: the image (a file path or
// 2-D uint8 pixels), the scan direction, the pitch and the threshold, each
// checked with the exception a Python user expects.
#ifndef VELLUMOR_PYTHON_IMAGE_ARGUMENT_H
#define VELLUMOR_PYTHON_IMAGE_ARGUMENT_H

#include <string>

#include <pybind11/numpy.h>

namespace binding {

namespace py = pybind11;

/* An image file, or C-ordered width x height bytes that stay referenced while the run reads them. */
struct ImageArgument {
    bool isFile = false;
    std::string file;   //!< the path of a file
    py::array pixels;   //!< pixels: C-ordered uint8, height x width
    int width = 0;
    int height = 0;

    bool IsFile() const { return isFile; }
    const unsigned char* Data() const { return static_cast<const unsigned char*>(pixels.data()); }
};

/* A str or os.PathLike names a file that must be readable (FileNotFoundError and the other
   errors of open()); a numpy array must be uint8 (TypeError), height x width grey or
   height x width x 3 or 4 colour in BGR(A) order (TypeError otherwise), not empty and within
   the pixel limit (ValueError). Colour becomes grey as the library converts colour files.
   A C-ordered grey array is taken as it is, any other layout is copied once. */
ImageArgument ToImageArgument(const py::handle& image);

/* The library's autoThreshold and fixedThreshold arguments. */
struct ThresholdArgument {
    unsigned char automatic;
    unsigned char fixed;
};

/* None is the automatic threshold, a whole number 0..255 a fixed one (ValueError otherwise;
   TypeError for what is not a number). */
ThresholdArgument ToThresholdArgument(const py::handle& threshold);

/* The library's direction code of "x" or "y" (ValueError otherwise). */
int ToDirection(const py::handle& direction);

/* The pitch as a double: a real number (TypeError otherwise) that is finite (ValueError otherwise).
   Whether it compares anything depends on the image, which the caller checks. */
double ToPitch(const py::handle& pitch);

}  // namespace binding

#endif
