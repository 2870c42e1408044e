// Checks of a network that a host loaded or trained, before it is used or
// reported: the library classifies with whatever numbers the file held.
#ifndef EXAMPLES_NETWORK_CHECKS_H
#define EXAMPLES_NETWORK_CHECKS_H

#include <cmath>

#include "cindrel/ADC.h"

/* True when every weight, threshold and input bound within the layer sizes (which must fit the
   arrays: LayerSizeProblem) is a finite number. */
inline bool NetworkFinite(const ADC& network) {
    bool finite = true;
    for (int i = 0; i < network.numInput; ++i) {
        finite = finite && std::isfinite(network.normalizeMin[i]) && std::isfinite(network.normalizeMax[i]);
        for (int j = 0; j < network.numHidden; ++j) finite = finite && std::isfinite(network.weightIH[i][j]);
    }
    for (int j = 0; j < network.numHidden; ++j) {
        for (int k = 0; k < network.numOutput; ++k) finite = finite && std::isfinite(network.weightHO[j][k]);
        finite = finite && std::isfinite(network.biasH[j]);
    }
    for (int k = 0; k < network.numOutput; ++k) finite = finite && std::isfinite(network.biasO[k]);
    return finite;
}

#endif
