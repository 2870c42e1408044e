// Checks of the text files a host hands to BlobAnalysis, for hosts that tell
// their users what is wrong with a file before the library takes it (the
// library itself cuts or ignores what does not fit, and reports nothing). Each
// check reads the text with the parser the library reads the file with, and
// names the offending token. The texts are a file's whole content:
//
//   const vellumor::TextCheck check = vellumor::CheckRuleFile(text);
//   if (check.status == vellumor::TextStatus::UnknownValue)
//       std::printf("\"%s\" is not a value for %s\n", check.token.c_str(), check.key.c_str());
#ifndef VELLUMOR_TEXT_CHECKS_H
#define VELLUMOR_TEXT_CHECKS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Export.h"

namespace vellumor {

/* The verdict on a feature list or a rule file. */
enum class TextStatus : std::int32_t {
    Valid = 0,        //!< the library takes the text as it stands
    NoEntry = 1,      //!< a feature list that names no feature
    TooManyEntries = 2, //!< a feature list of more than kMaxFeatures names (entries: how many)
    NameTooLong = 3,  //!< token: a feature name longer than kMaxFeatureNameLength
    UnknownFeature = 4, //!< token: a name the feature vocabulary does not know
    NotFiveEntries = 5, //!< a rule file that is not kRuleEntries key=value entries (entries: how many
                        //!< tokens it holds; token: an entry without "=", if that is the fault)
    EntryTooLong = 6, //!< token: a rule entry longer than kMaxRuleEntryLength
    MissingKey = 7,   //!< key: a rule key no entry gives
    UnknownValue = 8, //!< token: a value its key does not take; key: that key
    OutOfMemory = 9,  //!< memory ran short while the text was checked
};

/* A verdict with what it is about; token and key are empty and entries is 0 where the status
   names none of them. */
struct TextCheck {
    TextStatus status = TextStatus::Valid;
    std::string token;
    std::string key;
    std::size_t entries = 0;
};

/* The key of a rule file entry at index 0 .. kRuleEntries - 1 ("Operation", "Feature",
   "Condition", "CondLow", "CondHigh"), for messages; null outside the range. */
VELLUMOR_API const char* RuleKeyName(int index);

/* Checks a feature list: one to kMaxFeatures white-space separated names, each one the
   vocabulary knows (exact, case-sensitive). */
VELLUMOR_API TextCheck CheckFeatureList(std::string_view text);

/* Checks a rule file: exactly kRuleEntries entries key=value, each at most kMaxRuleEntryLength
   characters, every key of the five given, and each value one its key takes (an operation, a
   feature, a condition name; any text for CondLow and CondHigh). Where a key is given twice the
   later entry counts, as in a run. */
VELLUMOR_API TextCheck CheckRuleFile(std::string_view text);

} // namespace vellumor

#endif
