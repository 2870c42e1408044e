// The outputs of the last batch's vectors and the classes with a reject level.
#include "Reject.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "cindrel/Confidence.h"

std::vector<long> ClassesWithReject(ADC& network, std::size_t sampleCount, float level) {
    const std::size_t inputs = static_cast<std::size_t>(network.numInput);
    const std::size_t outputs = static_cast<std::size_t>(network.numOutput);
    std::vector<float> mapped(inputs);
    std::vector<float> noTarget(outputs, 0.0f);
    std::vector<float> out(outputs);
    std::vector<long> classes;
    classes.reserve(sampleCount);
    // The library's forward pass over one row at a time; the validation count it uses is put back.
    const std::int32_t savedCount = network.numValidSamples;
    const float savedError = network.validMse;
    network.numValidSamples = 1;
    for (std::size_t r = 0; r < sampleCount; ++r) {
        network.NormalizeValidData(network.simuInput + r * inputs, 1, mapped.data());
        network.BPValidDataInput(mapped.data(), noTarget.data(), out.data());
        classes.push_back(cindrel::ClassOrReject(out.data(), network.numOutput, level));
    }
    network.numValidSamples = savedCount;
    network.validMse = savedError;
    return classes;
}

std::string ResultText(const std::vector<long>& classes) {
    std::string text;
    char line[32];
    for (long k : classes) {
        std::snprintf(line, sizeof line, k >= 0 && k < 10 ? "0%ld\n" : "%ld\n", k);
        text += line;
    }
    return text;
}
