// The network of an ADC as the rest of the library sees it: the bound mapping of
// raw inputs, the usability check, the forward pass of the sigmoid network, the
// error of a sample set, and the one order in which its weights are visited.
#ifndef CINDREL_NETWORK_H
#define CINDREL_NETWORK_H

#include <cassert>
#include <cstddef>

#include "cindrel/ADC.h"
#include "cindrel/Limits.h"

namespace cindrel {

/* count limited to 0..limit. */
constexpr int ClampCount(int count, int limit) {
    return count < 0 ? 0 : (count > limit ? limit : count);
}

/* The layer sizes each limited to 0..kMaxUnits, the room of the weight arrays: the block of
   weights and thresholds that the counts reach. */
struct WeightBlock {
    int inputs;
    int hidden;
    int outputs;
};

inline WeightBlock UsedWeightBlock(const ADC& adc) {
    return {ClampCount(adc.numInput, kMaxUnits), ClampCount(adc.numHidden, kMaxUnits),
            ClampCount(adc.numOutput, kMaxUnits)};
}

/* Calls visit(weight) for every weight and threshold within the counts (each limited to 0..kMaxUnits,
   the room of the weight arrays), in the order of the parameter file's NNWeight list: weightIH input by
   input, weightHO output by output, each over the hidden units, then biasH and biasO. The drawing of
   random weights, the file's reading and its writing all take this order. */
template <typename Network, typename Visit>
void ForEachWeight(Network& adc, Visit visit) {
    const WeightBlock used = UsedWeightBlock(adc);
    const int nI = used.inputs, nH = used.hidden, nO = used.outputs;
    std::size_t visits = 0;
    auto counted = [&](auto& weight) {
        ++visits;
        visit(weight);
    };
    for (int i = 0; i < nI; ++i)
        for (int j = 0; j < nH; ++j) counted(adc.weightIH[i][j]);
    for (int k = 0; k < nO; ++k)
        for (int j = 0; j < nH; ++j) counted(adc.weightHO[j][k]);
    for (int j = 0; j < nH; ++j) counted(adc.biasH[j]);
    for (int k = 0; k < nO; ++k) counted(adc.biasO[k]);
    assert(visits == WeightCount(nI, nH, nO) && "every weight and threshold visited once");
    (void)visits;
}

/* Maps raw value x into 0.1..0.9 with the bounds lo and hi of its input. */
float MapBound(float x, float lo, float hi);

/* True when the layer sizes are usable (LayerSizesUsable) and hiddenOut holds numHidden values. */
bool NetworkUsable(const ADC& adc);

/* Runs numInput mapped inputs through the network: fills hidden (numHidden values) and out (numOutput values). */
void ForwardPass(const ADC& adc, const float* input, float* hidden, float* out);

/* Sum over samples and outputs of (target - output)^2, in float and in order, divided by count; 0 when count <= 0. */
float SampleSetError(const float* targets, const float* outputs, int count, int numOutput);

}  // namespace cindrel

#endif
