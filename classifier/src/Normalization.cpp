// Normalisation of inputs into 0.1..0.9: deriving per-input bounds from the
// training data and mapping values with the stored bounds (MapBound).
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "Network.h"
#include "cindrel/ADC.h"

namespace cindrel {
namespace {

/* Ascending order in which NaN values go last, so the sort is well defined for any input. */
bool Ascending(float a, float b) { return a < b || (!std::isnan(a) && std::isnan(b)); }

void MapInput(const float* inputs, int count, int numInput, int i, float lo, float hi, float* destination) {
    for (int s = 0; s < count; ++s) {
        const std::size_t at = static_cast<std::size_t>(s) * numInput + i;
        destination[at] = MapBound(inputs[at], lo, hi);
    }
}

}  // namespace

}  // namespace cindrel

void ADC::NormalizeTrainData(const float* inputs, int count, float* destination) {
    if (count <= 0 || !cindrel::InputCountUsable(numInput)) return;
    std::vector<float> sorted;
    try {
        sorted.resize(static_cast<std::size_t>(count));
    } catch (const std::bad_alloc&) {
        // Without room for the sorted copy the bounds stay as they are, and the inputs are
        // still mapped with them, so the destination never holds undefined values.
        NormalizeValidData(inputs, count, destination);
        return;
    }
    // Bounds leave out the lowest and highest tenth; with fewer than ten samples the
    // upper bound is the largest value.
    const int tenth = count / 10;
    const int upper = tenth == 0 ? count - 1 : count - tenth;
    for (int i = 0; i < numInput; ++i) {
        for (int s = 0; s < count; ++s) sorted[s] = inputs[static_cast<std::size_t>(s) * numInput + i];
        std::sort(sorted.begin(), sorted.end(), cindrel::Ascending);
        normalizeMin[i] = sorted[tenth];
        normalizeMax[i] = sorted[upper];
        cindrel::MapInput(inputs, count, numInput, i, normalizeMin[i], normalizeMax[i], destination);
    }
}

void ADC::NormalizeValidData(const float* inputs, int count, float* destination) {
    if (count <= 0 || !cindrel::InputCountUsable(numInput)) return;
    for (int i = 0; i < numInput; ++i)
        cindrel::MapInput(inputs, count, numInput, i, normalizeMin[i], normalizeMax[i], destination);
}
