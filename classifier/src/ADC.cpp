// The ADC object itself: construction, the data arrays, the random start of
// the network, the best-weight buffer and the recognition-rate getter.
#include "cindrel/ADC.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "Network.h"

namespace {

// The eleven data arrays in declaration order.
float* ADC::*const kDataArrays[] = {
    &ADC::trainInput, &ADC::hiddenOut,  &ADC::trainOutput,    &ADC::validOutput,
    &ADC::validInput, &ADC::validTarget, &ADC::simuInput,     &ADC::simuTarget,
    &ADC::trainTarget, &ADC::trainInputNorm, &ADC::validInputNorm,
};

void FreeDataArrays(ADC& adc) {
    for (auto array : kDataArrays) {
        delete[] (adc.*array);
        adc.*array = nullptr;
    }
}

constexpr int BitCount(unsigned long value) { return value == 0 ? 0 : 1 + BitCount(value >> 1); }

// rand() may span more than 0..32767; its high 15 bits are uniform over that range.
constexpr int kRandShift = BitCount(static_cast<unsigned long>(RAND_MAX)) - 15;
const float kDrawScale = static_cast<float>(1.0 / 32767.0);

float NextDraw() {
    const int r = std::rand() >> kRandShift;
    return static_cast<float>(r) * kDrawScale;
}

using WeightMatrix = float[cindrel::kMaxUnits][cindrel::kMaxUnits];
using UnitValues = float[cindrel::kMaxUnits];

/* The fields of one set of weights and thresholds: the network's, or the best-weight buffer's. */
struct WeightFields {
    WeightMatrix ADC::*inputToHidden;
    WeightMatrix ADC::*hiddenToOutput;
    UnitValues ADC::*hiddenThresholds;
    UnitValues ADC::*outputThresholds;
};
constexpr WeightFields kNetworkWeights{&ADC::weightIH, &ADC::weightHO, &ADC::biasH, &ADC::biasO};
constexpr WeightFields kBufferedWeights{&ADC::bestWeightIH, &ADC::bestWeightHO, &ADC::bestBiasH, &ADC::bestBiasO};

void CopyBlock(const WeightMatrix& from, WeightMatrix& to, int rows, int columns) {
    for (int r = 0; r < rows; ++r) std::memcpy(to[r], from[r], sizeof(float) * columns);
}

/* Copies the block of weights and thresholds that the counts use from one set of fields to the other. */
void CopyUsedWeights(ADC& adc, const WeightFields& from, const WeightFields& to) {
    const cindrel::WeightBlock used = cindrel::UsedWeightBlock(adc);
    const int nI = used.inputs, nH = used.hidden, nO = used.outputs;
    CopyBlock(adc.*from.inputToHidden, adc.*to.inputToHidden, nI, nH);
    CopyBlock(adc.*from.hiddenToOutput, adc.*to.hiddenToOutput, nH, nO);
    std::memcpy(adc.*to.hiddenThresholds, adc.*from.hiddenThresholds, sizeof(float) * nH);
    std::memcpy(adc.*to.outputThresholds, adc.*from.outputThresholds, sizeof(float) * nO);
}

}  // namespace

ADC::ADC()
    : numInput(0), numHidden(0), numOutput(0), learnRate(0.0), mseGoal(0.0), epochLimit(0),
      earlyStopFlag(false), retrainFlag(false), maxTrainInputNo(0),
      weightIH(), weightHO(), deltaIH(), deltaHO(), biasH(), biasO(), deltaBiasH(), deltaBiasO(),
      trainedValueCount(0), epochsRun(0), finalMse(0.0f), epochIndex(0),
      numTrainSamples(0), numValidSamples(0),
      trainInput(nullptr), hiddenOut(nullptr), trainOutput(nullptr), validOutput(nullptr),
      validInput(nullptr), validTarget(nullptr), simuInput(nullptr), simuTarget(nullptr),
      trainTarget(nullptr), trainInputNorm(nullptr), validInputNorm(nullptr),
      errorH(), errorO(), trainMse(0.0f), validMse(0.0f), bestValidMse(0.0f),
      bestWeightIH(), bestWeightHO(), bestBiasH(), bestBiasO(), normalizeMax(), normalizeMin(),
      bestWeightsBuffered(false), capacity(0), recogRate(0.0f), generateMatlabMFile(false) {}

ADC::~ADC() { FreeDataArrays(*this); }

bool ADC::AllocateMemory(unsigned int n) {
    FreeDataArrays(*this);
    capacity = 0;
    // The capacity field is a signed 32-bit count; larger arrays cannot be described.
    if (n > static_cast<unsigned int>(INT32_MAX)) return false;
    for (auto array : kDataArrays) {
        this->*array = new (std::nothrow) float[n];
        if (this->*array == nullptr) {
            FreeDataArrays(*this);
            return false;
        }
    }
    capacity = static_cast<std::int32_t>(n);
    return true;
}

void ADC::InitNNWeight() {
    cindrel::ForEachWeight(*this, [](float& weight) { weight = NextDraw(); });
}

void ADC::CopyWeightToBuffer() { CopyUsedWeights(*this, kNetworkWeights, kBufferedWeights); }

void ADC::CopyWeightFromBuffer() { CopyUsedWeights(*this, kBufferedWeights, kNetworkWeights); }

float ADC::GetRecogRate() { return recogRate; }
