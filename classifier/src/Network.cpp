// The network arithmetic shared by training and classification: the bound
// mapping, the usability check, the forward pass and the error of a sample set.
#include "Network.h"

#include <cmath>
#include <cstddef>

#include "WideKernels.h"

namespace cindrel {

float MapBound(float x, float lo, float hi) {
    if (!(x > lo)) return 0.1f;
    if (x >= hi) return 0.9f;
    return static_cast<float>(0.1 + 0.8 * (static_cast<double>(x) - lo) / (static_cast<double>(hi) - lo));
}

bool NetworkUsable(const ADC& adc) {
    return LayerSizesUsable(adc.numInput, adc.numHidden, adc.numOutput) && adc.capacity >= adc.numHidden &&
           adc.hiddenOut != nullptr;
}

namespace {

float Sigmoid(float sum, float threshold) {
    return static_cast<float>(1.0 / (1.0 + std::exp(-static_cast<double>(sum - threshold))));
}

/* out[t] = sigmoid(sum over f of in[f] * weights[f][t] - thresholds[t]). The source unit is the outer
   loop so the rows of weights are read contiguously; each unit's float sum still runs in ascending f. */
void Layer(const float* in, int from, const float (*weights)[kMaxUnits], const float* thresholds, int to,
           float* out) {
    if (WideKernelsAvailable()) {
        LayerWide(in, from, weights, thresholds, to, out);
        return;
    }
    float sums[kMaxUnits] = {};
    for (int f = 0; f < from; ++f) {
        const float value = in[f];
        const float* row = weights[f];
        for (int t = 0; t < to; ++t) sums[t] += value * row[t];
    }
    for (int t = 0; t < to; ++t) out[t] = Sigmoid(sums[t], thresholds[t]);
}

}  // namespace

void ForwardPass(const ADC& adc, const float* input, float* hidden, float* out) {
    Layer(input, adc.numInput, adc.weightIH, adc.biasH, adc.numHidden, hidden);
    Layer(hidden, adc.numHidden, adc.weightHO, adc.biasO, adc.numOutput, out);
}

float SampleSetError(const float* targets, const float* outputs, int count, int numOutput) {
    if (count <= 0) return 0.0f;
    float sum = 0.0f;
    const std::size_t values = static_cast<std::size_t>(count) * numOutput;
    for (std::size_t v = 0; v < values; ++v) {
        const float difference = targets[v] - outputs[v];
        sum += difference * difference;
    }
    return sum / count;
}

}  // namespace cindrel
