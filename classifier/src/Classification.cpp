// Classification: single vectors (Simu) and whole feature files (BatchSimu)
// written to "result.txt".
#include <cstdio>
#include <string>

#include "CLocaleScope.h"
#include "FileReplace.h"
#include "MemoryGuard.h"
#include "Network.h"
#include "TextFile.h"
#include "cindrel/ADC.h"
#include "cindrel/InMemory.h"

int ADC::FindMaxNode(const float* values) {
    int best = 0;
    float maximum = 0.0f;
    for (int i = 0; i < numOutput; ++i) {
        if (values[i] > maximum) {
            maximum = values[i];
            best = i;
        }
    }
    return best;
}

float ADC::FindMax(const float* values) {
    float maximum = 0.0f;
    for (int i = 0; i < numOutput; ++i)
        if (values[i] > maximum) maximum = values[i];
    return maximum;
}

int ADC::Simu(const float* features) {
    if (features == nullptr || !cindrel::NetworkUsable(*this)) return -1;
    float mapped[cindrel::kMaxInputs];
    float out[cindrel::kMaxUnits];
    for (int i = 0; i < numInput; ++i) mapped[i] = cindrel::MapBound(features[i], normalizeMin[i], normalizeMax[i]);
    cindrel::ForwardPass(*this, mapped, hiddenOut, out);
    return FindMaxNode(out);
}

bool cindrel::NetworkOutputs(const ADC& adc, const float* features, float* outputs) {
    if (features == nullptr || outputs == nullptr || !LayerSizesUsable(adc.numInput, adc.numHidden, adc.numOutput)) {
        return false;
    }
    float mapped[kMaxInputs];
    float hidden[kMaxUnits];
    for (int i = 0; i < adc.numInput; ++i) mapped[i] = MapBound(features[i], adc.normalizeMin[i], adc.normalizeMax[i]);
    ForwardPass(adc, mapped, hidden, outputs);
    return true;
}

namespace {

/* Classifies count rows of simuInput into "result.txt"; with targets, also counts the hits into
   recogRate. The file is written whole or not at all (an old one then stays); false when it
   could not be written. */
bool ClassifyIntoResultFile(ADC& adc, int count, bool labelled) {
    std::string classes;
    classes.reserve(static_cast<std::size_t>(count) * 3);
    char line[16];
    float rate = adc.recogRate;  // counted as recogRate itself, and kept only once the file is written
    for (int r = 0; r < count; ++r) {
        const int k = adc.Simu(adc.simuInput + static_cast<std::size_t>(r) * adc.numInput);
        std::snprintf(line, sizeof line, k < 10 ? "0%d\n" : "%d\n", k);
        classes += line;
        if (labelled && k == adc.FindMaxNode(adc.simuTarget + static_cast<std::size_t>(r) * adc.numOutput))
            rate += 1.0;
    }
    if (labelled) rate /= count;
    if (!cindrel::ReplaceFile("result.txt", classes)) return false;
    adc.recogRate = rate;
    return true;
}

}  // namespace

bool ADC::BatchSimu(const char* featureFile, const char* labelFile) {
    recogRate = 0.0f;
    if (!cindrel::NetworkUsable(*this)) return false;
    const int count = ReadSimuData(featureFile, labelFile);
    if (count == 0) return false;
    cindrel::CLocaleScope cLocale;
    return cindrel::FailOnMemoryExhaustion(false, [&] { return ClassifyIntoResultFile(*this, count, true); });
}

bool ADC::BatchSimu(const char* featureFile) {
    if (!cindrel::NetworkUsable(*this)) return false;
    const int count = ReadSimuData(featureFile);
    if (count == 0) return false;
    cindrel::CLocaleScope cLocale;
    return cindrel::FailOnMemoryExhaustion(false, [&] { return ClassifyIntoResultFile(*this, count, false); });
}
