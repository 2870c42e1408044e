// Feature and label files: every reader of the classifier, both batch runs and a
// short training run take the same pair of files. Whatever they hold, the readers
// must agree on the sample count and stay within the capacity, the batch runs must
// write one valid class per sample, and training must either run or fail with its
// code and leave the parameter file as it was.
#include <cstdio>
#include <string>
#include <vector>

#include "HarnessSupport.h"
#include "Harnesses.h"
#include "Network.h"
#include "cindrel/ADC.h"

namespace fuzzing {

namespace {

constexpr int kHidden = 4;
constexpr unsigned kCapacity = 24;
constexpr int kEpochs = 3;

const char* const kFeatures = "features.txt";
const char* const kLabels = "labels.txt";
const char* const kNetwork = "network.txt";
const char* const kResult = "result.txt";

/* The configuration byte: 1 to 3 inputs, 1 to 4 outputs, early stopping on or off. More
   outputs than inputs lets a file fit the capacity with its features but not its targets. */
struct Shape {
    int inputs;
    int outputs;
    bool earlyStop;
};

Shape ShapeOf(std::uint8_t byte) {
    return {1 + byte % 3, 1 + (byte / 3) % 4, (byte / 12) % 2 == 1};
}

float WeightIH(int i, int j) { return static_cast<float>((i * 5 + j * 3) % 7 - 3) * 0.5f; }
float WeightHO(int j, int k) { return static_cast<float>((j * 3 + k * 5) % 7 - 3) * 0.5f; }
float Bias(int unit) { return 0.1f * static_cast<float>(unit); }

void AppendFormatted(std::string& text, const char* format, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    text += buffer;
}

/* A parameter file for a short training run that keeps the network below (no random draws). */
std::string NetworkText(const Shape& shape) {
    std::string text = "NumInput=" + std::to_string(shape.inputs) + "\nNumHidden=" + std::to_string(kHidden) +
                       "\nNumOutput=" + std::to_string(shape.outputs) + "\nLearnRate=0.500000\nMSE=0.000000\n" +
                       "epoch=" + std::to_string(kEpochs) + "\nEarlyStopFlag=" + (shape.earlyStop ? "1" : "0") +
                       "\nRetrainFlag=1\nMaxTrainInputNo=" + std::to_string(kCapacity) +
                       "\nGenerateMatlabMFile=1\nNormalize_Min=";
    for (int i = 0; i < shape.inputs; ++i) {
        text += "0.000000,";
    }
    text += "\nNormalize_Max=";
    for (int i = 0; i < shape.inputs; ++i) {
        text += "10.000000,";
    }
    text += "\nNNWeight=";
    for (int i = 0; i < shape.inputs; ++i) {
        for (int j = 0; j < kHidden; ++j) {
            AppendFormatted(text, "%.3f,", WeightIH(i, j));
        }
    }
    for (int k = 0; k < shape.outputs; ++k) {
        for (int j = 0; j < kHidden; ++j) {
            AppendFormatted(text, "%.3f,", WeightHO(j, k));
        }
    }
    for (int j = 0; j < kHidden; ++j) {
        AppendFormatted(text, "%.3f,", Bias(j));
    }
    for (int k = 0; k < shape.outputs; ++k) {
        AppendFormatted(text, "%.3f,", Bias(k));
    }
    return text;
}

/* "result.txt" must hold exactly one line per sample, each a class below the outputs. */
void CheckResultFile(int samples, int outputs, const std::string& what, Checks& checks) {
    const std::vector<std::string> lines = Lines(ReadFile(kResult));
    checks.Require(static_cast<int>(lines.size()) == samples,
                   what + ": " + std::to_string(lines.size()) + " result lines for " + std::to_string(samples) +
                       " samples");
    for (const std::string& line : lines) {
        bool valid = false;
        for (int k = 0; k < outputs; ++k) {
            valid = valid || line == (k < 10 ? "0" : "") + std::to_string(k);
        }
        checks.Require(valid, what + ": result line \"" + line + "\" is no class");
    }
}

/* Both batch runs; labelled and unlabelled are the counts the two ReadSimuData gave. */
void CheckBatchRuns(ADC& adc, int labelled, int unlabelled, int outputs, Checks& checks) {
    RemoveFile(kResult);
    const bool withLabels = adc.BatchSimu(kFeatures, kLabels);
    checks.Require(withLabels == (labelled > 0), "labelled BatchSimu result disagrees with the sample count");
    checks.Require(withLabels || !FileExists(kResult), "a failed BatchSimu wrote result.txt");
    if (withLabels) {
        CheckResultFile(labelled, outputs, "labelled BatchSimu", checks);
        const float rate = adc.GetRecogRate();
        checks.Require(rate >= 0.0f && rate <= 1.0f, "recognition rate outside 0 to 1");
    }
    RemoveFile(kResult);
    const bool withoutLabels = adc.BatchSimu(kFeatures);
    checks.Require(withoutLabels == (unlabelled > 0), "BatchSimu result disagrees with the sample count");
    if (withoutLabels) {
        CheckResultFile(unlabelled, outputs, "BatchSimu", checks);
    }
}

/* Train on the same files as training and validation set. The readers took the files with
   samples samples, or refused them (samples -1); an empty set may be refused or trained on.
   Samples with infinite or NaN values may train a network that is not finite, which Train
   refuses to write back (-1). */
void CheckTraining(const Shape& shape, int samples, Checks& checks) {
    const std::string network = NetworkText(shape);
    WriteFile(kNetwork, network);
    ADC adc;
    const int code = adc.Train(kFeatures, kLabels, kFeatures, kLabels, kNetwork);
    // Values such as "inf" and "-inf" in one file make bounds whose mapping gives NaN, and a "nan"
    // value makes a bound NaN: training then ends with a network or bounds that are not finite,
    // which Train refuses to write (-1).
    const bool refusedNonFinite = code == -1 && !(cindrel::WeightsFinite(adc) && cindrel::BoundsFinite(adc));
    const bool expected = refusedNonFinite ||
                          (samples > 0 ? code == 1 : samples < 0 ? code == -3 : (code == -3 || code == 1));
    checks.Require(expected, "Train returned " + std::to_string(code) + " for " + std::to_string(samples) +
                                 " samples");
    if (code != 1) {
        checks.Require(ReadFile(kNetwork) == network, "a failed Train changed the parameter file");
        return;
    }
    checks.Require(adc.epochsRun >= 0 && adc.epochsRun <= kEpochs, "Train ran more epochs than its limit");
    ADC reloaded;
    checks.Require(reloaded.LoadNNWeight(kNetwork) && reloaded.numInput == shape.inputs &&
                       reloaded.numOutput == shape.outputs,
                   "the trained parameter file does not load back");
    const float features[3] = {1.0f, 5.0f, 9.0f};
    const int result = adc.Simu(features);
    checks.Require(result >= 0 && result < shape.outputs, "the trained network gives no valid class");
}

} // namespace

std::string CheckSampleFiles(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return "";
    }
    Checks checks;
    const Shape shape = ShapeOf(data[0]);
    const auto [features, labels] = SplitAtBar(AsText(data + 1, size - 1));
    if (!WriteFile(kFeatures, features) || !WriteFile(kLabels, labels)) {
        return "cannot write the input files";
    }

    ADC adc;
    if (!WriteFile(kNetwork, NetworkText(shape)) || !adc.LoadNNWeight(kNetwork) ||
        !adc.AllocateMemory(kCapacity)) {
        return "cannot set up the harness's network";
    }
    const bool trainRead = adc.ReadTrainingData(kFeatures, kLabels);
    const bool validRead = adc.ReadValidationData(kFeatures, kLabels);
    const int withLabels = adc.ReadSimuData(kFeatures, kLabels);
    const int withoutLabels = adc.ReadSimuData(kFeatures);
    const int maxSamples = static_cast<int>((kCapacity + shape.inputs - 1) / shape.inputs);

    checks.Require(trainRead == validRead, "training and validation readers disagree");
    if (trainRead) {
        checks.Require(adc.numTrainSamples == adc.numValidSamples, "training and validation counts differ");
        checks.Require(adc.numTrainSamples >= 0 && adc.numTrainSamples <= maxSamples,
                       "sample count " + std::to_string(adc.numTrainSamples) + " beyond the capacity");
    }
    checks.Require(withLabels == (trainRead ? adc.numTrainSamples : 0),
                   "ReadSimuData with labels disagrees with ReadTrainingData");
    // Without labels no target rows need room, so that reader may take a file the others refuse.
    checks.Require(withoutLabels == withLabels || (withLabels == 0 && withoutLabels <= maxSamples),
                   "the two ReadSimuData disagree");

    CheckBatchRuns(adc, withLabels, withoutLabels, shape.outputs, checks);
    CheckTraining(shape, trainRead ? adc.numTrainSamples : -1, checks);
    return checks.failure();
}

} // namespace fuzzing
