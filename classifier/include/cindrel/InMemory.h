// The parameter file as text in memory and the network's output values, for
// hosts and bindings that keep a network without a file (pickling, message
// passing) or want the outputs behind Simu's class. Each gives exactly what
// its file-based counterpart gives:
//
//   std::string text;
//   cindrel::FormatParameterText(trained, text);       // the bytes SaveNNWeight writes
//   ADC copy;
//   cindrel::LoadParameterText(copy, text);            // as LoadNNWeight reads them
//   float outputs[cindrel::kMaxUnits];
//   cindrel::NetworkOutputs(copy, features, outputs);  // Simu's class is the largest of these
#ifndef CINDREL_IN_MEMORY_H
#define CINDREL_IN_MEMORY_H

#include <string>
#include <string_view>

#include "ADC.h"

namespace cindrel {

/* The text SaveNNWeight writes for the object into text; false, text unchanged, when memory runs
   short. */
CINDREL_API bool FormatParameterText(const ADC& adc, std::string& text);

/* Takes a parameter file's text as LoadNNWeight takes the file: false, changing nothing, for a text
   LoadNNWeight would refuse (CheckParameterFile names why). As after LoadNNWeight, AllocateMemory
   is still needed before Simu. */
CINDREL_API bool LoadParameterText(ADC& adc, std::string_view text);

/* The numOutput output values of the network for one raw feature vector of numInput values,
   mapped with the bounds as Simu maps it, into outputs. Uses no field of the object beyond the
   network and needs no AllocateMemory; false, writing nothing, when the layer sizes are not
   usable (LayerSizesUsable) or an argument is null. */
CINDREL_API bool NetworkOutputs(const ADC& adc, const float* features, float* outputs);

} // namespace cindrel

#endif
