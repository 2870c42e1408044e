// A picture of the training and validation error curves, drawn with OpenCV:
// axes with ticks, the two curves, the best validation epoch and a legend.
#ifndef EXAMPLES_CURVE_PLOT_H
#define EXAMPLES_CURVE_PLOT_H

#include <optional>
#include <string>
#include <vector>

/* trainError[i] belongs to epoch i + 1, validError[i] to epoch 5 (i + 1).
   Writes the picture to pngFile; false when it cannot be written. */
bool PlotErrorCurves(const std::vector<double>& trainError, const std::vector<double>& validError,
                     std::optional<int> bestEpoch, const std::string& pngFile);

#endif
