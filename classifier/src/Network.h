// Arithmetic shared by training and classification: the bound mapping of raw
// inputs, the forward pass of the sigmoid network and the error of a sample set.
#ifndef CINDREL_NETWORK_H
#define CINDREL_NETWORK_H

#include "cindrel/ADC.h"
#include "cindrel/Limits.h"

namespace cindrel {

/* Maps raw value x into 0.1..0.9 with the bounds lo and hi of its input. */
float MapBound(float x, float lo, float hi);

/* True when the layer sizes are usable (LayerSizesUsable) and hiddenOut holds numHidden values. */
bool NetworkUsable(const ADC& adc);

/* Runs numInput mapped inputs through the network: fills hidden (numHidden values) and out (numOutput values). */
void ForwardPass(const ADC& adc, const float* input, float* hidden, float* out);

/* True when every weight and threshold within the counts is a finite number; the counts must
   fit the fixed arrays (NetworkUsable). */
bool NetworkFinite(const ADC& adc);

/* Sum over samples and outputs of (target - output)^2, in float and in order, divided by count; 0 when count <= 0. */
float SampleSetError(const float* targets, const float* outputs, int count, int numOutput);

}  // namespace cindrel

#endif
