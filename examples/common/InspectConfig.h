// Checks of the feature list file, the rule file and the pitch before they
// reach the library, which takes whatever it is given without a word: the
// files through the library's own checks, in the hosts' words.
#ifndef EXAMPLES_INSPECT_CONFIG_H
#define EXAMPLES_INSPECT_CONFIG_H

#include <string>
#include <vector>

/* The entries of a rule file as the library names its keys: "Operation=, Feature=, ...". */
std::string RuleEntryNames();

/* The feature names of a feature list file, or an error message in problem. */
std::vector<std::string> ReadFeatureList(const std::string& path, std::string& problem);
/* Empty when the rule file holds the five entries the library expects; otherwise the message. */
std::string RuleFileProblem(const std::string& path);

/* Empty when the pitch compares something along X (direction 0) or Y (any other) in the image
   imageName of width x height pixels; otherwise the message. */
std::string PitchFitProblem(double pitch, int direction, const std::string& imageName, int width, int height);

/* True for the features whose values are real numbers rather than counts. */
bool IsRealValuedFeature(const std::string& name);

#endif
