// The parameter file as text: formatting an object's network and applying a
// file's entries to an object, both in the "C" locale.
#ifndef CINDREL_PARAMETER_TEXT_H
#define CINDREL_PARAMETER_TEXT_H

#include <string>

#include "cindrel/ADC.h"
#include "cindrel/ParameterCheck.h"

namespace cindrel {

/* The 13 entries of the parameter file for the object's current state. */
std::string ParameterFileText(const ADC& adc);

/* Applies the entries of a parameter file's text to the object, in file order. */
void ApplyParameterText(ADC& adc, const std::string& text);

/* False when the entries that set the learning rate or the error goal (the last of each)
   hold a value that is not a finite number ("nan", "inf", 1e999). */
bool TrainingSettingsFinite(const std::string& text);

/* Whether LoadNNWeight on adc takes the text, and if not, why (ParameterCheck.h). */
ParameterFileStatus ParameterTextStatus(const ADC& adc, const std::string& text);

}  // namespace cindrel

#endif
