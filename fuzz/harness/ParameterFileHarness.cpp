// Parameter file: whatever the file holds, loading must stay inside the object's
// arrays, and what one object saves another must load back with nothing lost
// but the file's rounding (weights to three decimals, bounds and reals to six).
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "HarnessSupport.h"
#include "Harnesses.h"
#include "ParameterText.h"
#include "cindrel/ADC.h"
#include "cindrel/ParameterCheck.h"
#include "cindrel/Limits.h"

namespace fuzzing {

namespace {

constexpr int kBoundRoom = cindrel::kMaxInputs;
constexpr int kUnitRoom = cindrel::kMaxUnits;
/* Value written into the fields that loading and saving must never touch. */
constexpr float kSentinel = 1234.5f;
/* Format limits the writer's output must keep for the round trip to be owed. */
constexpr std::size_t kMaxEntry = 9999;
constexpr std::size_t kMaxKey = 49;
constexpr std::size_t kMaxListValue = 29;

const char* const kInputPath = "input_network.txt";
const char* const kFirstSave = "saved_once.txt";
const char* const kTrainedNetwork = "trained_network.txt";
const char* const kTrainFeatures = "train_features.txt";
const char* const kTrainLabels = "train_labels.txt";
/* Training runs only for files that ask for a short run on small arrays. */
constexpr int kMaxTrainEpochs = 20;
constexpr int kMaxTrainCapacity = 4096;

template <std::size_t N>
void Fill(float (&array)[N], float value) {
    std::fill(std::begin(array), std::end(array), value);
}

template <std::size_t R, std::size_t C>
void Fill(float (&array)[R][C], float value) {
    for (auto& row : array) {
        Fill(row, value);
    }
}

/* A known 2-2-2 network with every array cleared, so that a file which leaves fields
   unset compares deterministically; the fields no file reaches hold the sentinel. */
void Reset(ADC& adc) {
    adc.numInput = 2;
    adc.numHidden = 2;
    adc.numOutput = 2;
    adc.learnRate = 0.3;
    adc.mseGoal = 0.01;
    adc.epochLimit = 500;
    adc.earlyStopFlag = false;
    adc.retrainFlag = false;
    adc.maxTrainInputNo = 2000;
    adc.generateMatlabMFile = false;
    Fill(adc.weightIH, 0.0f);
    Fill(adc.weightHO, 0.0f);
    Fill(adc.biasH, 0.0f);
    Fill(adc.biasO, 0.0f);
    Fill(adc.normalizeMin, 0.0f);
    Fill(adc.normalizeMax, 0.0f);
    Fill(adc.deltaIH, kSentinel);
    Fill(adc.deltaHO, kSentinel);
    Fill(adc.deltaBiasH, kSentinel);
    Fill(adc.deltaBiasO, kSentinel);
    Fill(adc.bestWeightIH, kSentinel);
    Fill(adc.bestWeightHO, kSentinel);
    Fill(adc.bestBiasH, kSentinel);
    Fill(adc.bestBiasO, kSentinel);
    Fill(adc.errorH, kSentinel);
    Fill(adc.errorO, kSentinel);
}

/* Float arrays of the object that only training may change, compared whole with a block of
   sentinels (one memcmp each instead of a comparison per value). */
template <std::size_t N>
bool AllSentinel(const float (&array)[N]) {
    static const std::vector<float> sentinels(N, kSentinel);
    return std::memcmp(array, sentinels.data(), sizeof array) == 0;
}

template <std::size_t R, std::size_t C>
bool AllSentinel(const float (&array)[R][C]) {
    static const std::vector<float> sentinels(R * C, kSentinel);
    return std::memcmp(array, sentinels.data(), sizeof array) == 0;
}

/* The fields beside the network arrays, which an overrun would reach first. */
bool NeighboursIntact(const ADC& adc) {
    return AllSentinel(adc.deltaIH) && AllSentinel(adc.deltaHO) && AllSentinel(adc.deltaBiasH) &&
           AllSentinel(adc.deltaBiasO) && AllSentinel(adc.bestWeightIH) && AllSentinel(adc.bestWeightHO) &&
           AllSentinel(adc.bestBiasH) && AllSentinel(adc.bestBiasO) && AllSentinel(adc.errorH) &&
           AllSentinel(adc.errorO) && adc.capacity == 0 && adc.trainInput == nullptr &&
           adc.hiddenOut == nullptr && adc.validInputNorm == nullptr && !adc.bestWeightsBuffered;
}

bool Same(double a, double b, double tolerance) {
    if (std::isnan(a) || std::isnan(b)) {
        return std::isnan(a) && std::isnan(b);
    }
    if (std::isinf(a) || std::isinf(b)) {
        return a == b;
    }
    return std::fabs(a - b) <= tolerance;
}

/* Tolerances of a value written with "%.3f" or "%f" and read back: the decimals dropped,
   plus the rounding of the decimal text to the nearest float or double. */
double FloatTolerance(double value, double decimals, bool exact) {
    return exact ? 0.0 : decimals + std::fabs(value) * FLT_EPSILON + 1e-12;
}
double DoubleTolerance(double value, bool exact) {
    return exact ? 0.0 : 5e-7 + std::fabs(value) * DBL_EPSILON + 1e-15;
}

int Clamp(int count, int room) {
    return std::clamp(count, 0, room);
}

/* Compares what the file carries; lists within the counts in force (cut to the arrays). */
void Compare(const ADC& a, const ADC& b, bool exact, const std::string& what, Checks& checks) {
    checks.Require(a.numInput == b.numInput && a.numHidden == b.numHidden && a.numOutput == b.numOutput,
                   what + ": counts differ");
    checks.Require(a.epochLimit == b.epochLimit && a.maxTrainInputNo == b.maxTrainInputNo,
                   what + ": epoch or MaxTrainInputNo differ");
    checks.Require(a.earlyStopFlag == b.earlyStopFlag && a.retrainFlag == b.retrainFlag &&
                       a.generateMatlabMFile == b.generateMatlabMFile,
                   what + ": flags differ");
    checks.Require(Same(a.learnRate, b.learnRate, DoubleTolerance(a.learnRate, exact)),
                   what + ": LearnRate differs");
    checks.Require(Same(a.mseGoal, b.mseGoal, DoubleTolerance(a.mseGoal, exact)), what + ": MSE differs");
    if (checks.failed()) {
        return;
    }
    const int nI = Clamp(a.numInput, kBoundRoom);
    const int nIw = Clamp(a.numInput, kUnitRoom);
    const int nH = Clamp(a.numHidden, kUnitRoom);
    const int nO = Clamp(a.numOutput, kUnitRoom);
    for (int i = 0; i < nI; ++i) {
        checks.Require(Same(a.normalizeMin[i], b.normalizeMin[i], FloatTolerance(a.normalizeMin[i], 5e-7, exact)),
                       what + ": Normalize_Min[" + std::to_string(i) + "] differs");
        checks.Require(Same(a.normalizeMax[i], b.normalizeMax[i], FloatTolerance(a.normalizeMax[i], 5e-7, exact)),
                       what + ": Normalize_Max[" + std::to_string(i) + "] differs");
    }
    auto weight = [&](float x, float y, const std::string& name) {
        checks.Require(Same(x, y, FloatTolerance(x, 5e-4, exact)), what + ": " + name + " differs");
    };
    for (int i = 0; i < nIw; ++i) {
        for (int j = 0; j < nH; ++j) {
            weight(a.weightIH[i][j], b.weightIH[i][j], "weightIH[" + std::to_string(i) + "][" + std::to_string(j) + "]");
        }
    }
    for (int j = 0; j < nH; ++j) {
        for (int k = 0; k < nO; ++k) {
            weight(a.weightHO[j][k], b.weightHO[j][k], "weightHO[" + std::to_string(j) + "][" + std::to_string(k) + "]");
        }
        weight(a.biasH[j], b.biasH[j], "biasH[" + std::to_string(j) + "]");
    }
    for (int k = 0; k < nO; ++k) {
        weight(a.biasO[k], b.biasO[k], "biasO[" + std::to_string(k) + "]");
    }
}

/* True when the last LearnRate and the last MSE entry (if any) hold finite numbers: only then
   may the file be loaded. */
bool SettingsFinite(std::string_view text) {
    bool learnRateFinite = true;
    bool mseFinite = true;
    for (const std::string& entry : Tokens(text)) {
        for (auto [key, flag] : {std::pair<const char*, bool*>{"LearnRate=", &learnRateFinite},
                                 std::pair<const char*, bool*>{"MSE=", &mseFinite}}) {
            if (entry.compare(0, std::strlen(key), key) == 0) {
                *flag = std::isfinite(std::strtod(entry.c_str() + std::strlen(key), nullptr));
            }
        }
    }
    return learnRateFinite && mseFinite;
}

/* True when a saved file keeps the format's limits, which bound what a reader must take in. */
bool WithinFormatLimits(const std::string& text) {
    for (const std::string& entry : Tokens(text)) {
        if (entry.size() > kMaxEntry) {
            return false;
        }
        const std::size_t equals = entry.find('=');
        const std::string key = entry.substr(0, equals);
        if (key.size() > kMaxKey) {
            return false;
        }
        if (key == "NNWeight" || key == "Normalize_Min" || key == "Normalize_Max") {
            std::size_t start = equals + 1;
            while (start < entry.size()) {
                std::size_t comma = entry.find(',', start);
                if (comma == std::string::npos) {
                    comma = entry.size();
                }
                if (comma - start > kMaxListValue) {
                    return false;
                }
                start = comma + 1;
            }
        }
    }
    return true;
}

bool CountsInLimits(const ADC& adc) {
    return adc.numInput >= 0 && adc.numInput <= kBoundRoom && adc.numHidden >= 0 &&
           adc.numHidden <= kUnitRoom && adc.numOutput >= 0 && adc.numOutput <= kUnitRoom;
}

/* A loaded network must classify without harm: a class within the outputs, or -1 when
   the object refuses the network. */
void CheckClassifies(ADC& adc, Checks& checks) {
    if (!adc.AllocateMemory(kUnitRoom + 14)) {
        return;
    }
    float features[kBoundRoom];
    for (int i = 0; i < kBoundRoom; ++i) {
        features[i] = 0.25f * static_cast<float>(i % 5);
    }
    const int result = adc.Simu(features);
    const bool usable = CountsInLimits(adc) && adc.numOutput >= 1;
    checks.Require(result == -1 || (usable && result >= 0 && result < adc.numOutput),
                   "Simu returned class " + std::to_string(result) + " for " + std::to_string(adc.numOutput) +
                       " outputs");
}

/* 60 values (a whole number of samples for most input counts) and labels 0, 1, 2, ..., written
   once per process: no harness run changes them. */
void WriteTrainingSamples() {
    static bool written = false;
    if (written) {
        return;
    }
    std::string features;
    std::string labels;
    for (int v = 0; v < 60; ++v) {
        features += std::to_string(v % 7) + (v % 6 == 5 ? "\n" : " ");
        labels += std::to_string(v % 3) + "\n";
    }
    written = WriteFile(kTrainFeatures, features) && WriteFile(kTrainLabels, labels);
}

/* Train from the saved file (complete, so no field of the training object stays unset) when it
   asks for a short run: a failed run leaves the file as it was,
   a successful one writes a file that loads with the same counts. */
void CheckTraining(const ADC& loaded, const std::string& text, Checks& checks) {
    if (loaded.epochLimit < 0 || loaded.epochLimit > kMaxTrainEpochs || loaded.maxTrainInputNo < 0 ||
        loaded.maxTrainInputNo > kMaxTrainCapacity) {
        return;
    }
    WriteTrainingSamples();
    WriteFile(kTrainedNetwork, text);
    ADC adc;
    const int code = adc.Train(kTrainFeatures, kTrainLabels, kTrainFeatures, kTrainLabels, kTrainedNetwork);
    checks.Require(code == 1 || (code >= -4 && code <= -1), "Train returned " + std::to_string(code));
    if (code != 1) {
        checks.Require(ReadFile(kTrainedNetwork) == text, "a failed Train changed the parameter file");
        return;
    }
    ADC trained;
    Reset(trained);
    checks.Require(trained.LoadNNWeight(kTrainedNetwork) && trained.numInput == loaded.numInput &&
                       trained.numHidden == loaded.numHidden && trained.numOutput == loaded.numOutput,
                   "the trained parameter file does not load back with its counts");
}

} // namespace

std::string CheckParameterFile(const std::uint8_t* data, std::size_t size) {
    Checks checks;
    if (!WriteFile(kInputPath, AsText(data, size))) {
        return "cannot write the input file";
    }
    ADC first;
    ADC second;
    ADC third;
    Reset(first);
    Reset(second);
    Reset(third);

    // LoadNNWeight refuses exactly the files the library's check names a fault of; the settings'
    // part of that check is tried here on its own as well.
    const cindrel::ParameterFileStatus status = cindrel::CheckParameterFile(second, kInputPath);
    const bool loaded = first.LoadNNWeight(kInputPath);
    checks.Require(loaded == (status == cindrel::ParameterFileStatus::Sound),
                   loaded ? "LoadNNWeight took a file its check refuses" : "LoadNNWeight refused a file its check takes");
    checks.Require((status == cindrel::ParameterFileStatus::SettingsNotFinite) == !SettingsFinite(AsText(data, size)),
                   "the check and the harness differ on the finiteness of LearnRate and MSE");
    checks.Require(NeighboursIntact(first), "loading wrote outside the network arrays");
    if (!loaded) {
        Compare(first, second, true, "a refused file", checks);  // second is as first was before
        return checks.failure();
    }
    const bool saved = first.SaveNNWeight(kFirstSave);
    checks.Require(saved || !CountsInLimits(first), "SaveNNWeight failed for a network within the limits");
    checks.Require(NeighboursIntact(first), "saving changed fields outside the network");
    if (!saved || checks.failed()) {
        CheckClassifies(first, checks);
        return checks.failure();
    }
    const std::string firstText = ReadFile(kFirstSave);
    checks.Require(firstText == cindrel::ParameterFileText(first), "SaveNNWeight wrote other text than its formatter");

    // The file reader and writer ran once above; the further round trips go through their
    // text layer in memory, which they share.
    cindrel::ApplyParameterText(second, firstText);
    checks.Require(NeighboursIntact(second), "loading a saved file wrote outside the network arrays");
    if (CountsInLimits(first) && WithinFormatLimits(firstText)) {
        Compare(first, second, false, "first save reloaded", checks);
    }
    const std::string secondText = cindrel::ParameterFileText(second);
    cindrel::ApplyParameterText(third, secondText);
    if (WithinFormatLimits(secondText)) {
        Compare(second, third, true, "second save reloaded", checks);
        checks.Require(cindrel::ParameterFileText(third) == secondText, "a reloaded network saves to other text");
    }
    CheckTraining(first, firstText, checks);
    CheckClassifies(first, checks);
    return checks.failure();
}

} // namespace fuzzing
