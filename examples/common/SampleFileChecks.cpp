/*
 * Checks a feature file and an optional label file against a network's layer sizes before they are
 * used, and words the first problem found as a message. CheckSampleFiles goes from readability to
 * number format, then to counts and label range, each step relying on the one before it.
 * LayerSizeProblem tests the layer sizes themselves against the library's limits.
 */
#include "SampleFileChecks.h"

#include "FileChecks.h"
#include "Messages.h"
#include "TextFiles.h"
#include "TextFormat.h"
#include "cindrel/Limits.h"

// Returns nothing with problem filled at the first failed check, or the counts and labels with
// problem empty. numInput must be positive, since it is used as a divisor.
std::optional<SampleFiles> CheckSampleFiles(const SampleFileNames& names, int numInput, int numOutput,
                                            std::string& problem) {
    problem = UnreadableFileProblem(names.featureWhat, names.featureFile);
    if (problem.empty() && names.labelFile) problem = UnreadableFileProblem(names.labelWhat, *names.labelFile);
    if (!problem.empty()) return std::nullopt;

    SampleFiles files;
    // The feature values are parsed only to validate and count them; they are not handed back.
    std::vector<double> values;
    std::string badToken;
    if (!ReadReals(names.featureFile, values, badToken)) {
        problem = Format(Messages::kNotNumbers, {names.featureWhat, names.featureFile, badToken});
        return std::nullopt;
    }
    files.valueCount = values.size();
    // Each sample takes numInput values in a row: with 4 inputs, 12 values make 3 samples, while
    // 10 leave a remainder of 2 and are refused.
    if (files.valueCount % static_cast<std::size_t>(numInput) != 0) {
        problem = Format(Messages::kNotMultiple, {names.featureWhat, names.featureFile,
                                                  std::to_string(files.valueCount), std::to_string(numInput)});
        return std::nullopt;
    }
    files.sampleCount = files.valueCount / static_cast<std::size_t>(numInput);
    // A file without values passes the test above, because 0 is a multiple of any size, so it
    // needs its own check.
    if (files.sampleCount == 0) {
        problem = Format(Messages::kEmptySamples, {names.featureWhat, names.featureFile});
        return std::nullopt;
    }
    // Without a label file the labels stay empty, and the counts alone are the result.
    if (!names.labelFile) return files;

    if (!ReadWholeNumbers(*names.labelFile, files.labels, badToken)) {
        problem = Format(Messages::kNotNumbers, {names.labelWhat, *names.labelFile, badToken});
        return std::nullopt;
    }
    if (files.labels.size() != files.sampleCount) {
        problem = Format(Messages::kLabelCount, {names.labelWhat, *names.labelFile,
                                                 std::to_string(files.labels.size()),
                                                 std::to_string(files.sampleCount)});
        return std::nullopt;
    }
    for (long label : files.labels) {
        // Labels are output indices counted from 0: with 3 outputs, 0 to 2 are accepted, and the
        // message names 2 as the highest.
        if (label < 0 || label >= numOutput) {
            problem = Format(Messages::kLabelRange, {names.labelWhat, *names.labelFile, std::to_string(label),
                                                     std::to_string(numOutput - 1)});
            return std::nullopt;
        }
    }
    return files;
}

std::string LayerSizeProblem(const std::string& parameterFile, int numInput, int numHidden, int numOutput) {
    // An empty text means the sizes are usable.
    if (cindrel::LayerSizesUsable(numInput, numHidden, numOutput)) return "";
    const std::string inputs = std::to_string(cindrel::kMaxInputs);
    const std::string units = std::to_string(cindrel::kMaxUnits);
    // units appears twice because the hidden and output layers share one limit.
    return Format(Messages::kLayerLimits, {parameterFile, inputs, units, units, std::to_string(numInput),
                                           std::to_string(numHidden), std::to_string(numOutput)});
}
