// Reads back the error curves that training writes as MATLAB scripts:
// "E=[v;v;...];" holds the values, "x=N;" the best validation epoch.
#ifndef EXAMPLES_MATLAB_CURVES_H
#define EXAMPLES_MATLAB_CURVES_H

#include <optional>
#include <string>
#include <vector>

struct ErrorCurve {
    std::vector<double> values;
    std::optional<int> bestEpoch;  // the "x=" line of the validation script
};

/* The curve of one script file; nothing when the file cannot be read or has no "E=[" list. */
std::optional<ErrorCurve> ReadMatlabCurve(const std::string& scriptFile);

#endif
