// Feature and label files: parsing them from text and storing the samples in
// the data arrays, refusing any file that would not fit.
#include <cerrno>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "CLocaleScope.h"
#include "MemoryGuard.h"
#include "SampleParsing.h"
#include "TextFile.h"
#include "cindrel/ADC.h"
#include "cindrel/Limits.h"

namespace cindrel {

namespace {

bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

struct SampleSet {
    std::vector<float> values;
    std::vector<int> labels;
    int count = 0;
};

/* Reads the feature file; false when it cannot be read, holds a token that is not a number,
   holds more values than capacity or a number of values that is not a multiple of numInput. */
bool LoadFeatures(const ADC& adc, const char* featureFile, SampleSet& samples) {
    std::string text;
    if (adc.numInput < 1 || !ReadTextFile(featureFile, kMaxSampleFileBytes, text)) return false;
    if (!ParseFeatureValues(text, samples.values)) return false;
    const std::size_t n = samples.values.size();
    if (n > static_cast<std::size_t>(adc.capacity < 0 ? 0 : adc.capacity)) return false;
    if (n % static_cast<std::size_t>(adc.numInput) != 0) return false;
    samples.count = static_cast<int>(n / static_cast<std::size_t>(adc.numInput));
    return true;
}

/* Reads one label per sample; false when the file cannot be read or no label at all can be read. */
bool LoadLabels(const char* labelFile, SampleSet& samples) {
    std::string text;
    return ReadTextFile(labelFile, kMaxSampleFileBytes, text) && ParseLabels(text, samples.count, samples.labels);
}

void StoreFeatures(const SampleSet& samples, float* destination) {
    for (std::size_t v = 0; v < samples.values.size(); ++v) destination[v] = samples.values[v];
}

/* One row of numOutput values per sample: 1.0 at the label, 0.0 elsewhere; a label outside
   0..numOutput-1 gives a row of zeros. */
void StoreTargets(const SampleSet& samples, int numOutput, float* destination) {
    for (int s = 0; s < samples.count; ++s) {
        float* row = destination + static_cast<std::size_t>(s) * numOutput;
        for (int k = 0; k < numOutput; ++k) row[k] = k == samples.labels[s] ? 1.0f : 0.0f;
    }
}

/* Shared body of the readers with a label file; returns the sample count or -1 on failure.
   When only the label file fails, the features and count are stored already. */
int ReadLabelledSamples(ADC& adc, const char* featureFile, const char* labelFile, float* inputs,
                        float* targets, std::int32_t* countField) {
    SampleSet samples;
    if (!LoadFeatures(adc, featureFile, samples)) return -1;
    const bool targetsFit = static_cast<std::int64_t>(samples.count) * adc.numOutput <= adc.capacity;
    if (!targetsFit || adc.numOutput < 1) return -1;
    StoreFeatures(samples, inputs);
    if (countField) *countField = samples.count;
    if (!LoadLabels(labelFile, samples)) return -1;
    StoreTargets(samples, adc.numOutput, targets);
    return samples.count;
}

}  // namespace

bool ParseFeatureValues(const std::string& text, std::vector<float>& values) {
    CLocaleScope cLocale;
    values.clear();
    const char* position = text.c_str();
    const char* const end = position + text.size();
    while (true) {
        while (position < end && IsBlank(*position)) ++position;
        if (position >= end) return true;
        if (*position == '\0') return false;  // an embedded NUL is not a number
        char* stop = nullptr;
        const float value = std::strtof(position, &stop);
        if (stop == position || (stop < end && !IsBlank(*stop))) return false;
        values.push_back(value);
        position = stop;
    }
}

bool ParseLabels(const std::string& text, int count, std::vector<int>& labels) {
    labels.assign(count > 0 ? static_cast<std::size_t>(count) : 0, 0);
    const char* position = text.c_str();
    bool readable = true;
    int last = 0;
    for (int s = 0; s < count; ++s) {
        if (readable) {
            char* stop = nullptr;
            errno = 0;
            const long value = std::strtol(position, &stop, 10);
            if (stop == position) {
                if (s == 0) return false;
                readable = false;  // like "%d", a failed read stops all later reads
            } else {
                last = value > INT_MAX ? INT_MAX : (value < INT_MIN ? INT_MIN : static_cast<int>(value));
                position = stop;
            }
        }
        labels[static_cast<std::size_t>(s)] = last;
    }
    return true;
}

}  // namespace cindrel

// A file that cannot be held in memory while it is parsed is refused like one that cannot be read.
bool ADC::ReadTrainingData(const char* featureFile, const char* labelFile) {
    return cindrel::FailOnMemoryExhaustion(-1, [&] {
               return cindrel::ReadLabelledSamples(*this, featureFile, labelFile, trainInput, trainTarget,
                                                   &numTrainSamples);
           }) >= 0;
}

bool ADC::ReadValidationData(const char* featureFile, const char* labelFile) {
    return cindrel::FailOnMemoryExhaustion(-1, [&] {
               return cindrel::ReadLabelledSamples(*this, featureFile, labelFile, validInput, validTarget,
                                                   &numValidSamples);
           }) >= 0;
}

int ADC::ReadSimuData(const char* featureFile, const char* labelFile) {
    const int count = cindrel::FailOnMemoryExhaustion(-1, [&] {
        return cindrel::ReadLabelledSamples(*this, featureFile, labelFile, simuInput, simuTarget, nullptr);
    });
    return count < 0 ? 0 : count;
}

int ADC::ReadSimuData(const char* featureFile) {
    return cindrel::FailOnMemoryExhaustion(0, [&] {
        cindrel::SampleSet samples;
        if (!cindrel::LoadFeatures(*this, featureFile, samples)) return 0;
        cindrel::StoreFeatures(samples, simuInput);
        return samples.count;
    });
}
