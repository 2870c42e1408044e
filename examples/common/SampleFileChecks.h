// Checks of the classifier's feature and label files before they reach the
// library, which trusts its caller with their sizes and label ranges.
#ifndef EXAMPLES_SAMPLE_FILE_CHECKS_H
#define EXAMPLES_SAMPLE_FILE_CHECKS_H

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

struct SampleFiles {
    std::size_t valueCount = 0;   // numbers in the feature file
    std::size_t sampleCount = 0;  // valueCount / numInput
    std::vector<long> labels;     // empty without a label file
};

/* What a check needs to know about the network and how to name the files. */
struct SampleFileNames {
    std::string featureFile;
    const char* featureWhat;             // e.g. "training feature file"
    std::optional<std::string> labelFile;
    const char* labelWhat;
};

/* Reads and checks a feature file (and its label file): readable, numbers only, whole
   samples of numInput values, at least one sample, a label 0..numOutput-1 per sample.
   On a problem returns nothing and sets problem to the message. */
std::optional<SampleFiles> CheckSampleFiles(const SampleFileNames& names, int numInput, int numOutput,
                                            std::string& problem);

/* Empty when the layer sizes are within what the classifier holds; otherwise the message. */
std::string LayerSizeProblem(const std::string& parameterFile, int numInput, int numHidden, int numOutput);

#endif
