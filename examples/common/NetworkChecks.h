// Checks of a network that a host loaded or trained, before it is used or
// reported: the library classifies with whatever numbers the file held.
#ifndef EXAMPLES_NETWORK_CHECKS_H
#define EXAMPLES_NETWORK_CHECKS_H

#include "cindrel/ADC.h"
#include "cindrel/Limits.h"

/* True when every weight, threshold and input bound within the layer sizes (which must fit the
   arrays: LayerSizeProblem) is a finite number. */
inline bool NetworkFinite(const ADC& network) {
    return cindrel::WeightsFinite(network) && cindrel::BoundsFinite(network);
}

#endif
