// The outputs of the last batch's vectors and the classes with a reject level.
#include "Reject.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "NetworkOutputs.h"
#include "cindrel/Confidence.h"

// Must run while simuInput still holds the batch. Rows lie one after another, numInput values
// each: with 4 inputs, row 2 starts at offset 8.
std::vector<long> ClassesWithReject(ADC& network, std::size_t sampleCount, float level) {
    const std::size_t inputs = static_cast<std::size_t>(network.numInput);
    std::vector<long> classes;
    classes.reserve(sampleCount);
    for (std::size_t r = 0; r < sampleCount; ++r) {
        const std::vector<float> out = NetworkOutputs(network, network.simuInput + r * inputs);
        classes.push_back(cindrel::ClassOrReject(out.data(), network.numOutput, level));
    }
    return classes;
}
std::string ResultText(const std::vector<long>& classes) {
    std::string text;
    char line[32];
    for (long k : classes) {
        // Only 0 to 9 get the leading zero: 7 becomes "07", 12 stays "12", and the k >= 0 test
        // keeps -1 from becoming "0-1".
        std::snprintf(line, sizeof line, k >= 0 && k < 10 ? "0%ld\n" : "%ld\n", k);
        text += line;
    }
    return text;
}
