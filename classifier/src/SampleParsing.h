// Parsers of the classifier's sample files, working on text in memory.
#ifndef CINDREL_SAMPLE_PARSING_H
#define CINDREL_SAMPLE_PARSING_H

#include <string>
#include <vector>

namespace cindrel {

/* Reads every white-space separated value of a feature file; false when a token is not a number. */
bool ParseFeatureValues(const std::string& text, std::vector<float>& values);

/* Reads count labels as "%d" reads them: once no integer can be read, the remaining samples take the
   last label read. False when not even the first label can be read (and count > 0). */
bool ParseLabels(const std::string& text, int count, std::vector<int>& labels);

}  // namespace cindrel

#endif
