// Small helpers shared by the classifier tests: hand-set networks and the
// reference arithmetic written out literally, loop by loop.
#ifndef CINDREL_TESTS_ADC_TEST_SUPPORT_H
#define CINDREL_TESTS_ADC_TEST_SUPPORT_H

#include <cmath>
#include <cstdint>
#include <string>

#include "cindrel/ADC.h"

namespace adc_test {

/* Sets the three counts and reserves capacity values per data array. */
inline void Shape(ADC& adc, int numInput, int numHidden, int numOutput, unsigned capacity = 1000) {
    adc.numInput = numInput;
    adc.numHidden = numHidden;
    adc.numOutput = numOutput;
    adc.AllocateMemory(capacity);
}

/* A small deterministic generator, independent of rand(), for test data. */
class Lcg {
public:
    explicit Lcg(std::uint32_t seed) : state_(seed) {}
    /* Uniform in [lo, hi). */
    float Next(float lo, float hi) {
        state_ = state_ * 1664525u + 1013904223u;
        return lo + (hi - lo) * static_cast<float>(state_ >> 8) / 16777216.0f;
    }

private:
    std::uint32_t state_;
};

/* Fills the used blocks of the network with values in [lo, hi). */
inline void RandomNetwork(ADC& adc, std::uint32_t seed, float lo = -1.0f, float hi = 1.0f) {
    Lcg lcg(seed);
    for (int i = 0; i < adc.numInput; ++i)
        for (int j = 0; j < adc.numHidden; ++j) adc.weightIH[i][j] = lcg.Next(lo, hi);
    for (int j = 0; j < adc.numHidden; ++j)
        for (int k = 0; k < adc.numOutput; ++k) adc.weightHO[j][k] = lcg.Next(lo, hi);
    for (int j = 0; j < adc.numHidden; ++j) adc.biasH[j] = lcg.Next(lo, hi);
    for (int k = 0; k < adc.numOutput; ++k) adc.biasO[k] = lcg.Next(lo, hi);
}

/* The forward pass written as plainly as possible: one unit at a time, float sums in ascending order. */
inline void LiteralForward(const ADC& adc, const float* v, float* hidden, float* out) {
    for (int j = 0; j < adc.numHidden; ++j) {
        float sum = 0.0f;
        for (int i = 0; i < adc.numInput; ++i) sum += v[i] * adc.weightIH[i][j];
        hidden[j] = static_cast<float>(1.0 / (1.0 + std::exp(-(double)(sum - adc.biasH[j]))));
    }
    for (int k = 0; k < adc.numOutput; ++k) {
        float sum = 0.0f;
        for (int j = 0; j < adc.numHidden; ++j) sum += hidden[j] * adc.weightHO[j][k];
        out[k] = static_cast<float>(1.0 / (1.0 + std::exp(-(double)(sum - adc.biasO[k]))));
    }
}

/* The axis label line of both training scripts, byte by byte as the scripts must hold it. */
inline std::string LabelLine() {
    return std::string("xlabel('Epoch Value');ylabel('") +
           "\xBB\x7E\xAE\x74\xA7\xA1\xA4\xE8\xAE\xDA\xAD\xC8" + "E');\n";
}

}  // namespace adc_test

#endif
