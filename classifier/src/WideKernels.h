// The network's inner loops with 8-wide (AVX) vectors, for processors that have
// them. Each vector lane is one destination unit and does exactly the scalar
// arithmetic of that unit in the same order (a float multiply, then a float add,
// per source unit in ascending order; the sigmoid's double exp per unit), so the
// results are the same bits as the scalar loops'.
#ifndef CINDREL_WIDE_KERNELS_H
#define CINDREL_WIDE_KERNELS_H

#include "Network.h"

namespace cindrel {

/* True when this processor runs the wide kernels. */
bool WideKernelsAvailable();

/* out[t] = sigmoid(sum over f of in[f] * weights[f][t] - thresholds[t]) for t < to <= kMaxUnits. */
void LayerWide(const float* in, int from, const float (*weights)[kMaxUnits], const float* thresholds, int to,
               float* out);

/* delta[f][t] = float(step[t] * feed[f]) and weight[f][t] += delta[f][t] for f < from, t < to. */
void UpdateWeightsWide(float (*weight)[kMaxUnits], float (*delta)[kMaxUnits], const float* feed, int from,
                       const double* step, int to);

}  // namespace cindrel

#endif
