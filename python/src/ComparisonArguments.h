// The keyword arguments of BlobAnalysis.run that choose how it compares (repeats, interpolation,
// cross_offset, pitch2, cross_offset2, combine) as the library's ComparisonSettings.
#ifndef VELLUMOR_PYTHON_COMPARISON_ARGUMENTS_H
#define VELLUMOR_PYTHON_COMPARISON_ARGUMENTS_H

#include <string>

#include <pybind11/pybind11.h>

#include "vellumor/Comparison.h"

namespace binding {

namespace py = pybind11;

/* The names Python uses for the interpolations and combinations, in the library's order. */
inline constexpr const char* kInterpolationNames[] = {"bilinear", "cubic", "bspline"};
inline constexpr const char* kCombineNames[] = {"neighbours", "both"};

/* Settings from run's arguments; TypeError or ValueError for an argument the library would refuse
   whatever the image (a repeat count below 1, an unknown name, a cross offset beyond the pitch,
   pitch2 or cross_offset2 without combine="both"). */
vellumor::ComparisonSettings ToComparisonSettings(int direction, double pitch, const py::handle& repeats,
                                                  const std::string& interpolation, double crossOffset,
                                                  double pitch2, double crossOffset2, const std::string& combine);

/* Settings from a dict of run's comparison keywords (as Calibration.comparison holds them); the
   keywords it leaves out take run's defaults, one it does not know is a ValueError. */
vellumor::ComparisonSettings ComparisonFromKeywords(int direction, double pitch, const py::dict& keywords);

/* ValueError unless the settings compare an image (or region) of width x height pixels. */
void RequireFittingSettings(const vellumor::ComparisonSettings& settings, int width, int height);

}  // namespace binding

#endif
