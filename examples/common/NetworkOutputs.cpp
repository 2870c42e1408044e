#include "NetworkOutputs.h"

#include <cstdint>

std::vector<float> NetworkOutputs(ADC& network, const float* raw) {
    std::vector<float> mapped(static_cast<std::size_t>(network.numInput));
    std::vector<float> noTarget(static_cast<std::size_t>(network.numOutput), 0.0f);
    std::vector<float> outputs(static_cast<std::size_t>(network.numOutput));
    // The validation pass over one row; the count and error it uses are put back.
    const std::int32_t savedCount = network.numValidSamples;
    const float savedError = network.validMse;
    network.numValidSamples = 1;
    network.NormalizeValidData(raw, 1, mapped.data());
    network.BPValidDataInput(mapped.data(), noTarget.data(), outputs.data());
    network.numValidSamples = savedCount;
    network.validMse = savedError;
    return outputs;
}
