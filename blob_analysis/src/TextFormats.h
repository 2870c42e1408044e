// The three text formats BlobAnalysis reads, parsed from memory: the feature
// list, the rule file and the image list. A method that reads one of these
// files reads it whole with ReadTextFile and hands the text to its parser, so
// the parsers see exactly what a file holds and can be fed without one.
//
// All three are white-space separated tokens: a token is a maximal run of
// characters other than the blanks of the "C" locale (space, tab, line feed,
// vertical tab, form feed, carriage return); a NUL byte is part of a token.
#ifndef VELLUMOR_TEXT_FORMATS_H
#define VELLUMOR_TEXT_FORMATS_H

#include <cstddef>
#include <string>
#include <string_view>

#include "vellumor/BlobAnalysis.h"

namespace TextFormats {

/* True for the blanks of the "C" locale. */
constexpr bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

/* The token at or after position in text, moving position past it; empty at the end of text. */
std::string_view NextToken(std::string_view text, std::size_t& position);

/* A rule file entry split at its first "=" into key and value; a token without one is a key
   alone (hasValue false). */
struct RuleEntry {
    std::string_view key;
    std::string_view value;
    bool hasValue;
};
RuleEntry SplitRuleEntry(std::string_view token);

/* Reads the whole file into text; false when it cannot be opened or memory runs short while it is
   read (a configuration file is small, so such a file is treated like a missing one). */
bool ReadTextFile(const char* path, std::string& text);

/* Feature list: featureNames and featureCount become the first kMaxFeatures tokens, each cut to
   the longest name a row keeps. */
void ParseFeatureList(BlobAnalysis& analysis, std::string_view text);

/* Rule file: every rule key and value becomes the fill text, then the first kRuleEntries tokens
   are split at their first "=" into key and value (a token without one is a key alone), each cut
   to its buffer. */
void ParseRuleFile(BlobAnalysis& analysis, std::string_view text);

/* Image list: appends the tokens to imageFileList as names the object owns, up to kMaxImageFiles
   names in all; memory running short for a name ends the list there. */
void ParseImageList(BlobAnalysis& analysis, std::string_view text);

} // namespace TextFormats

#endif
