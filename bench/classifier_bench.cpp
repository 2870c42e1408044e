// Throughput of the classifier: training samples per second through the epoch
// loop of back-propagation, and raw feature vectors classified per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

#include "cindrel/ADC.h"

namespace {

constexpr int kSamples = 1000;

/* Uniform values in [lo, hi) from a fixed sequence, so every run sees the same data. */
class Sequence {
public:
    float Next(float lo, float hi) {
        state_ = state_ * 1664525u + 1013904223u;
        return lo + (hi - lo) * static_cast<float>(state_ >> 8) / 16777216.0f;
    }

private:
    std::uint32_t state_ = 12345u;
};

/* A network of the given shape with weights in [-1, 1], kSamples mapped training samples with one-hot
   targets, and bounds 0..1 on every input. */
std::unique_ptr<ADC> MakeNetwork(int numInput, int numHidden, int numOutput) {
    auto adc = std::make_unique<ADC>();
    adc->numInput = numInput;
    adc->numHidden = numHidden;
    adc->numOutput = numOutput;
    adc->AllocateMemory(static_cast<unsigned>(kSamples * (numInput > numOutput ? numInput : numOutput)));
    Sequence random;
    for (int i = 0; i < numInput; ++i)
        for (int j = 0; j < numHidden; ++j) adc->weightIH[i][j] = random.Next(-1.0f, 1.0f);
    for (int j = 0; j < numHidden; ++j)
        for (int k = 0; k < numOutput; ++k) adc->weightHO[j][k] = random.Next(-1.0f, 1.0f);
    for (int j = 0; j < numHidden; ++j) adc->biasH[j] = random.Next(-1.0f, 1.0f);
    for (int k = 0; k < numOutput; ++k) adc->biasO[k] = random.Next(-1.0f, 1.0f);
    for (int i = 0; i < numInput; ++i) {
        adc->normalizeMin[i] = 0.0f;
        adc->normalizeMax[i] = 1.0f;
    }
    for (int s = 0; s < kSamples; ++s) {
        for (int i = 0; i < numInput; ++i) {
            const float raw = random.Next(0.0f, 1.0f);
            adc->trainInput[s * numInput + i] = raw;
            adc->trainInputNorm[s * numInput + i] = 0.1f + 0.8f * raw;
        }
        for (int k = 0; k < numOutput; ++k) adc->trainTarget[s * numOutput + k] = k == s % numOutput ? 1.0f : 0.0f;
    }
    adc->numTrainSamples = kSamples;
    adc->learnRate = 0.1;
    adc->mseGoal = -1.0;  // never reached: every iteration runs exactly one epoch
    adc->epochLimit = 1;
    adc->earlyStopFlag = false;
    adc->generateMatlabMFile = false;
    return adc;
}

void TrainingEpoch(benchmark::State& state) {
    auto adc = MakeNetwork(30, 50, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        adc->BPLearning(adc->trainInputNorm, adc->trainTarget, adc->trainOutput);
        benchmark::DoNotOptimize(adc->finalMse);
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
    state.counters["samples_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kSamples, benchmark::Counter::kIsRate);
    state.SetLabel("30-50-" + std::to_string(state.range(0)));
}
BENCHMARK(TrainingEpoch)->Arg(2)->Arg(50);

void ClassifyVectors(benchmark::State& state) {
    auto adc = MakeNetwork(30, 50, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        for (int s = 0; s < kSamples; ++s) benchmark::DoNotOptimize(adc->Simu(adc->trainInput + s * 30));
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
    state.counters["vectors_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kSamples, benchmark::Counter::kIsRate);
    state.SetLabel("30-50-" + std::to_string(state.range(0)));
}
BENCHMARK(ClassifyVectors)->Arg(2)->Arg(50);

}  // namespace
