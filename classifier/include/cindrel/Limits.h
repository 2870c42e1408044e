// The limits of ADC that a host respects, and the checks built on them, for
// hosts to test a parameter file's network and the sample files before they
// hand them to the library. Each limit is taken from the fixed arrays of the
// class, and the library checks its own calls with these same functions.
//
//   ADC adc;
//   adc.LoadNNWeight("network.txt");
//   if (!cindrel::LayerSizesUsable(adc.numInput, adc.numHidden, adc.numOutput)) ...
//   adc.AllocateMemory(cindrel::RequiredCapacity(valueCount, sampleCount, adc.numOutput, adc.numHidden));
#ifndef CINDREL_LIMITS_H
#define CINDREL_LIMITS_H

#include <cmath>
#include <cstddef>
#include <type_traits>

#include "ADC.h"

namespace cindrel {

/* Inputs a network can have: the normalisation bounds hold one per input. */
inline constexpr int kMaxInputs = static_cast<int>(std::extent_v<decltype(ADC::normalizeMin)>);
/* Hidden units and outputs a network can have: a weight row holds one per unit. */
inline constexpr int kMaxUnits = static_cast<int>(std::extent_v<decltype(ADC::biasH)>);

/* Largest parameter file LoadNNWeight reads, in bytes (64 MiB; a 50-50-50 network takes some
   40 KB): a larger file, and anything that is not a regular file (a pipe, a device, a folder),
   reads as one that cannot be opened. */
inline constexpr std::size_t kMaxParameterFileBytes = std::size_t{64} << 20;
/* Largest feature or label file the sample readers read, in bytes (1 GiB), refused alike. */
inline constexpr std::size_t kMaxSampleFileBytes = std::size_t{1} << 30;

/* True when a network of numInput inputs fits the bound arrays: 1 to kMaxInputs. */
constexpr bool InputCountUsable(int numInput) {
    return numInput >= 1 && numInput <= kMaxInputs;
}

/* True when the layer sizes fit the fixed arrays: 1 to kMaxInputs inputs, 1 to kMaxUnits hidden
   units and outputs. */
constexpr bool LayerSizesUsable(int numInput, int numHidden, int numOutput) {
    return InputCountUsable(numInput) && numHidden >= 1 && numHidden <= kMaxUnits && numOutput >= 1 &&
           numOutput <= kMaxUnits;
}

/* Weights and thresholds of a network of these layer sizes, which its parameter file lists in NNWeight. */
constexpr std::size_t WeightCount(int numInput, int numHidden, int numOutput) {
    const std::size_t nI = static_cast<std::size_t>(numInput);
    const std::size_t nH = static_cast<std::size_t>(numHidden);
    const std::size_t nO = static_cast<std::size_t>(numOutput);
    return nI * nH + nH * nO + nH + nO;
}

/* Values every data array must hold (the capacity to allocate) for samples of valueCount feature
   values in sampleCount rows: the feature values, a target row of numOutput values per sample, and
   the hidden outputs of one vector. */
constexpr std::size_t RequiredCapacity(std::size_t valueCount, std::size_t sampleCount, int numOutput,
                                       int numHidden) {
    const std::size_t targets = sampleCount * static_cast<std::size_t>(numOutput);
    const std::size_t hidden = static_cast<std::size_t>(numHidden);
    const std::size_t most = valueCount > targets ? valueCount : targets;
    return most > hidden ? most : hidden;
}

/* True when every weight and threshold within the layer sizes is a finite number; the sizes must
   be usable (LayerSizesUsable). Training that ends otherwise writes nothing back. */
inline bool WeightsFinite(const ADC& adc) {
    auto finite = [](const float* values, int count) {
        for (int v = 0; v < count; ++v)
            if (!std::isfinite(values[v])) return false;
        return true;
    };
    for (int i = 0; i < adc.numInput; ++i)
        if (!finite(adc.weightIH[i], adc.numHidden)) return false;
    for (int j = 0; j < adc.numHidden; ++j)
        if (!finite(adc.weightHO[j], adc.numOutput)) return false;
    return finite(adc.biasH, adc.numHidden) && finite(adc.biasO, adc.numOutput);
}

/* True when both normalisation bounds of every input are finite numbers; numInput must be usable. */
inline bool BoundsFinite(const ADC& adc) {
    for (int i = 0; i < adc.numInput; ++i)
        if (!std::isfinite(adc.normalizeMin[i]) || !std::isfinite(adc.normalizeMax[i])) return false;
    return true;
}

/* With early stopping, training runs the network on the validation samples after every this
   many epochs (the 5th, 10th, ...); the validation curve has one value for each. */
inline constexpr int kValidationPeriod = 5;

/* What Train returns. */
enum TrainResult : int {
    kTrained = 1,                 //!< trained, and the network written back
    kParameterFileRefused = -1,   //!< the parameter file could not be read, its layers do not fit, or the
                                  //!< trained network was not finite or could not be written back
    kNoMemory = -2,               //!< the data arrays of MaxTrainInputNo values could not be allocated
    kTrainingDataRefused = -3,    //!< the training files could not be read
    kValidationDataRefused = -4,  //!< the validation files could not be read
};

/* Every code Train returns, in the order above. */
inline constexpr TrainResult kTrainResults[] = {kTrained, kParameterFileRefused, kNoMemory, kTrainingDataRefused,
                                                kValidationDataRefused};

/* What a code of Train means, in words for messages; null for a code Train never returns. */
constexpr const char* TrainResultMeaning(int code) {
    switch (code) {
    case kTrained: return "training finished, network written";
    case kParameterFileRefused: return "the parameter file could not be read or written back";
    case kNoMemory: return "the sample arrays could not be allocated";
    case kTrainingDataRefused: return "the training files could not be read (missing, or more values than MaxTrainInputNo)";
    case kValidationDataRefused:
        return "the validation files could not be read (missing, or more values than MaxTrainInputNo)";
    default: return nullptr;
    }
}

static_assert(std::extent_v<decltype(ADC::normalizeMax)> == kMaxInputs, "one upper bound per input");
static_assert(kMaxInputs <= std::extent_v<decltype(ADC::weightIH), 0>, "a weight row per input");
static_assert(std::extent_v<decltype(ADC::weightIH), 1> == kMaxUnits &&
                  std::extent_v<decltype(ADC::weightHO), 0> == kMaxUnits &&
                  std::extent_v<decltype(ADC::weightHO), 1> == kMaxUnits &&
                  std::extent_v<decltype(ADC::biasO)> == kMaxUnits,
              "weight rows and thresholds of kMaxUnits units");

}  // namespace cindrel

#endif
