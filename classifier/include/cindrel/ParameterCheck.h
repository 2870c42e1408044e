// Why LoadNNWeight refuses a parameter file, for hosts to name the fault. The
// library's own LoadNNWeight takes a file exactly when this answers Sound.
//
//   ADC adc;
//   if (!adc.LoadNNWeight("network.txt")) {
//       switch (cindrel::CheckParameterFile(adc, "network.txt")) { ... }
//   }
#ifndef CINDREL_PARAMETER_CHECK_H
#define CINDREL_PARAMETER_CHECK_H

#include <string_view>

#include "ADC.h"

namespace cindrel {

/* What a parameter file holds, as LoadNNWeight judges it. */
enum class ParameterFileStatus {
    Sound,               //!< LoadNNWeight takes it
    Unreadable,          //!< it cannot be opened or read, is not a regular file, or is larger than
                         //!< kMaxParameterFileBytes (Limits.h) (or memory ran short reading it)
    SettingsNotFinite,   //!< LearnRate or MSE is not a finite number: training would make every weight NaN
    WeightCountMismatch, //!< NNWeight holds values, but not exactly as many as the layer sizes in force
                         //!< where it stands need (a list cut short, or another network's)
    NetworkNotFinite,    //!< a weight, threshold or bound is not a finite number as a float
};

/* How LoadNNWeight on adc would judge the file (the layer sizes start from adc's, as the file's
   entries before each list change them); reads the file and changes nothing. */
CINDREL_API ParameterFileStatus CheckParameterFile(const ADC& adc, const char* parameterFile);

/* The same for a parameter file's text in memory (LoadParameterText, InMemory.h). */
CINDREL_API ParameterFileStatus CheckParameterText(const ADC& adc, std::string_view text);

} // namespace cindrel

#endif
