// The output values of a trained network for one raw feature vector, through the library's own
// mapping and forward pass (the pass Simu makes), for hosts that want more than the class.
#ifndef EXAMPLES_NETWORK_OUTPUTS_H
#define EXAMPLES_NETWORK_OUTPUTS_H

#include <vector>

#include "cindrel/ADC.h"

/* The numOutput outputs of the network for numInput raw values. */
std::vector<float> NetworkOutputs(ADC& network, const float* raw);

#endif
