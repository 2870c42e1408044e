// Checks of a network that a host loaded or trained, before it is used or
// reported: the library classifies with whatever numbers the file held.
#ifndef EXAMPLES_NETWORK_CHECKS_H
#define EXAMPLES_NETWORK_CHECKS_H

#include <string>

#include "Messages.h"
#include "TextFormat.h"
#include "cindrel/ADC.h"
#include "cindrel/Limits.h"
#include "cindrel/ParameterCheck.h"

/* True when every weight, threshold and input bound within the layer sizes (which must fit the
   arrays: LayerSizeProblem) is a finite number. */
inline bool NetworkFinite(const ADC& network) {
    return cindrel::WeightsFinite(network) && cindrel::BoundsFinite(network);
}

/* What is wrong with a parameter file that network.LoadNNWeight refused, as a message naming it. */
inline std::string ParameterFileRefusal(const ADC& network, const std::string& path) {
    switch (cindrel::CheckParameterFile(network, path.c_str())) {
    case cindrel::ParameterFileStatus::SettingsNotFinite: return Format(Messages::kSettingsNotFinite, {path});
    case cindrel::ParameterFileStatus::WeightCountMismatch: return Format(Messages::kWeightListMismatch, {path});
    case cindrel::ParameterFileStatus::NetworkNotFinite: return Format(Messages::kNetworkNotFinite, {path});
    case cindrel::ParameterFileStatus::Unreadable:
    case cindrel::ParameterFileStatus::Sound: break;
    }
    return Format(Messages::kParameterFileUnreadable, {path});
}

#endif
