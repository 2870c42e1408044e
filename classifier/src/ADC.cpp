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

template <std::size_t N>
void CopyBlock(const float (&from)[N][N], float (&to)[N][N], int rows, int columns) {
    for (int r = 0; r < rows; ++r) std::memcpy(to[r], from[r], sizeof(float) * columns);
}

int ClampUnits(int count) { return cindrel::ClampCount(count, cindrel::kMaxUnits); }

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

void ADC::CopyWeightToBuffer() {
    const int nI = ClampUnits(numInput), nH = ClampUnits(numHidden), nO = ClampUnits(numOutput);
    CopyBlock(weightIH, bestWeightIH, nI, nH);
    CopyBlock(weightHO, bestWeightHO, nH, nO);
    std::memcpy(bestBiasH, biasH, sizeof(float) * nH);
    std::memcpy(bestBiasO, biasO, sizeof(float) * nO);
}

void ADC::CopyWeightFromBuffer() {
    const int nI = ClampUnits(numInput), nH = ClampUnits(numHidden), nO = ClampUnits(numOutput);
    CopyBlock(bestWeightIH, weightIH, nI, nH);
    CopyBlock(bestWeightHO, weightHO, nH, nO);
    std::memcpy(biasH, bestBiasH, sizeof(float) * nH);
    std::memcpy(biasO, bestBiasO, sizeof(float) * nO);
}

float ADC::GetRecogRate() { return recogRate; }
