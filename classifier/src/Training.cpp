// Training: the whole run (Train), the epoch loop of online back-propagation
// with early stopping (BPLearning) and the validation passes.

#include "CLocaleScope.h"
#include "MatlabCurveWriter.h"
#include "Network.h"
#include "WideKernels.h"
#include "cindrel/ADC.h"

namespace cindrel {

namespace {

/* delta[f][t] = step[t] * feed[f] (formed in double, stored as float) and weight[f][t] += delta[f][t],
   for every source unit f and destination unit t. */
void UpdateWeights(float (*weight)[kMaxUnits], float (*delta)[kMaxUnits], const float* feed, int from,
                   const double* step, int to) {
    if (WideKernelsAvailable()) {
        UpdateWeightsWide(weight, delta, feed, from, step, to);
        return;
    }
    for (int f = 0; f < from; ++f) {
        const double value = feed[f];
        for (int t = 0; t < to; ++t) {
            delta[f][t] = static_cast<float>(step[t] * value);
            weight[f][t] += delta[f][t];
        }
    }
}

/* A threshold moves against its unit's step: delta[t] = -step[t], threshold[t] += delta[t]. */
void UpdateThresholds(float* threshold, float* delta, const double* step, int to) {
    for (int t = 0; t < to; ++t) {
        delta[t] = static_cast<float>(-step[t]);
        threshold[t] += delta[t];
    }
}

/* sums[j] = sum over k of weight[j][k] * error[k], each a float sum in ascending k. Four units at a
   time: their sums are independent, so the processor overlaps them instead of waiting for each add. */
void BackPropagatedSums(const float (*weight)[kMaxUnits], const float* error, int outputs, int units,
                        float* sums) {
    int j = 0;
    for (; j + 4 <= units; j += 4) {
        float s0 = 0.0f, s1 = 0.0f, s2 = 0.0f, s3 = 0.0f;
        for (int k = 0; k < outputs; ++k) {
            const float e = error[k];
            s0 += weight[j][k] * e;
            s1 += weight[j + 1][k] * e;
            s2 += weight[j + 2][k] * e;
            s3 += weight[j + 3][k] * e;
        }
        sums[j] = s0;
        sums[j + 1] = s1;
        sums[j + 2] = s2;
        sums[j + 3] = s3;
    }
    for (; j < units; ++j) {
        float s = 0.0f;
        for (int k = 0; k < outputs; ++k) s += weight[j][k] * error[k];
        sums[j] = s;
    }
}

/* One sample of online back-propagation: forward pass into output, error terms from the weights
   before the update, then the changes applied to weightHO, biasO, weightIH and biasH in that order. */
void LearnSample(ADC& adc, const float* x, const float* t, float* o) {
    const int nI = adc.numInput, nH = adc.numHidden, nO = adc.numOutput;
    const double eta = adc.learnRate;
    ForwardPass(adc, x, adc.hiddenOut, o);
    // Local copies let the loops below run without re-reading memory that a store might have changed.
    float h[kMaxUnits], errorO[kMaxUnits], errorH[kMaxUnits];
    for (int j = 0; j < nH; ++j) h[j] = adc.hiddenOut[j];
    for (int k = 0; k < nO; ++k) errorO[k] = adc.errorO[k] = (1.0f - o[k]) * o[k] * (t[k] - o[k]);
    BackPropagatedSums(adc.weightHO, errorO, nO, nH, errorH);
    for (int j = 0; j < nH; ++j) errorH[j] = adc.errorH[j] = (1.0f - h[j]) * h[j] * errorH[j];
    // eta * error term, in double as every change is formed.
    double stepO[kMaxUnits], stepH[kMaxUnits];
    for (int k = 0; k < nO; ++k) stepO[k] = eta * errorO[k];
    for (int j = 0; j < nH; ++j) stepH[j] = eta * errorH[j];
    // Each change depends only on the error terms, so computing and applying it in one sweep
    // gives the same weights as applying the four groups one after the other.
    UpdateWeights(adc.weightHO, adc.deltaHO, h, nH, stepO, nO);
    UpdateThresholds(adc.biasO, adc.deltaBiasO, stepO, nO);
    UpdateWeights(adc.weightIH, adc.deltaIH, x, nI, stepH, nH);
    UpdateThresholds(adc.biasH, adc.deltaBiasH, stepH, nH);
}

}  // namespace

}  // namespace cindrel

void ADC::BPLearning(const float* inputs, const float* targets, float* outputs) {
    if (!cindrel::NetworkUsable(*this)) return;
    cindrel::CLocaleScope cLocale;
    cindrel::CurveScripts scripts;
    if (generateMatlabMFile) scripts.Open();
    std::uint32_t bestEpoch = 0;
    float firstEpochMse = 0.0f;
    bool goalReached = false;
    trainMse = 0.0f;
    for (epochIndex = 0; epochIndex < static_cast<std::uint32_t>(epochLimit);) {
        for (int s = 0; s < numTrainSamples; ++s) {
            cindrel::LearnSample(*this, inputs + static_cast<std::size_t>(s) * numInput,
                                 targets + static_cast<std::size_t>(s) * numOutput,
                                 outputs + static_cast<std::size_t>(s) * numOutput);
        }
        trainMse = cindrel::SampleSetError(targets, outputs, numTrainSamples, numOutput);
        if (epochIndex == 0) bestValidMse = firstEpochMse = trainMse;
        scripts.Value(scripts.train, trainMse);
        if ((epochIndex + 1) % cindrel::kValidationPeriod == 0 && earlyStopFlag) {
            BPValidDataInput(validInputNorm, validTarget, validOutput);
            scripts.Value(scripts.valid, validMse);
            if (bestValidMse > validMse) {
                bestEpoch = epochIndex;
                bestValidMse = validMse;
                CopyWeightToBuffer();
                bestWeightsBuffered = true;
            }
        }
        if (!(trainMse >= mseGoal)) {
            goalReached = true;
            break;
        }
        ++epochIndex;
    }
    finalMse = trainMse;
    epochsRun = goalReached ? static_cast<std::int32_t>(epochIndex + 1) : epochLimit;
    trainedValueCount = numTrainSamples * numInput;
    scripts.Finish(*this, static_cast<int>(bestEpoch), firstEpochMse);
}

void ADC::BPValidDataInput(const float* inputs, const float* targets, float* outputs) {
    if (!cindrel::NetworkUsable(*this)) return;
    for (int s = 0; s < numValidSamples; ++s) {
        cindrel::ForwardPass(*this, inputs + static_cast<std::size_t>(s) * numInput, hiddenOut,
                             outputs + static_cast<std::size_t>(s) * numOutput);
    }
    validMse = cindrel::SampleSetError(targets, outputs, numValidSamples, numOutput);
}

int ADC::Train(const char* trainFeatureFile, const char* trainLabelFile, const char* validFeatureFile,
               const char* validLabelFile, const char* parameterFile) {
    bestWeightsBuffered = false;
    if (!LoadNNWeight(parameterFile)) return cindrel::kParameterFileRefused;
    if (!cindrel::LayerSizesUsable(numInput, numHidden, numOutput)) return cindrel::kParameterFileRefused;
    if (!AllocateMemory(static_cast<unsigned int>(maxTrainInputNo))) return cindrel::kNoMemory;
    if (capacity < numHidden) return cindrel::kParameterFileRefused;
    if (!ReadTrainingData(trainFeatureFile, trainLabelFile) || numTrainSamples == 0) return cindrel::kTrainingDataRefused;
    NormalizeTrainData(trainInput, numTrainSamples, trainInputNorm);
    if (earlyStopFlag) {
        if (!ReadValidationData(validFeatureFile, validLabelFile) || numValidSamples == 0) return cindrel::kValidationDataRefused;
        NormalizeValidData(validInput, numValidSamples, validInputNorm);
    }
    if (!retrainFlag) InitNNWeight();
    BPLearning(trainInputNorm, trainTarget, trainOutput);
    if (bestWeightsBuffered) CopyWeightFromBuffer();
    // A network that training drove to NaN or infinity, or whose bounds the samples made so, is not
    // written over the old one (the file would not load back), and a network that could not be
    // written is no success: both are failures of the parameter file.
    if (!cindrel::WeightsFinite(*this) || !cindrel::BoundsFinite(*this) || !SaveNNWeight(parameterFile)) {
        return cindrel::kParameterFileRefused;
    }
    return cindrel::kTrained;
}
