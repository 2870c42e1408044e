// Reading the feature list file and the blob selection rule file, and their
// look-ups.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "FeatureVocabulary.h"
#include "ImagingLibrary.h"
#include "RuleKeys.h"
#include "TextBuffer.h"
#include "TextFormats.h"
#include "vellumor/BlobAnalysis.h"
#include "vellumor/Limits.h"

namespace IL = ImagingLibrary;

namespace {

/* Entries of the rule file. */
constexpr std::size_t kRuleLines = vellumor::kRuleEntries;
/* The rule value that stands for a bound of 0. */
constexpr std::string_view kNullBound = "M_NULL";

// LookUp answers 0 for a name it does not find, so a row holding code 0 could not be told from a
// miss, and TakesValue would turn its name down.
struct NamedCode {
    const char* name;
    std::int32_t code;
};

const NamedCode kOperations[] = {
    {"M_INCLUDE", IL::kBlobInclude},
    {"M_EXCLUDE", IL::kBlobExclude},
    {"M_DELETE", IL::kBlobDelete},
    {"M_INCLUDE_ONLY", IL::kBlobIncludeOnly},
    {"M_EXCLUDE_ONLY", IL::kBlobExcludeOnly},
};

const NamedCode kConditions[] = {
    {"M_IN_RANGE", IL::kCondInRange},
    {"M_OUT_RANGE", IL::kCondOutRange},
    {"M_EQUAL", IL::kCondEqual},
    {"M_NOT_EQUAL", IL::kCondNotEqual},
    {"M_GREATER", IL::kCondGreater},
    {"M_LESS", IL::kCondLess},
    {"M_GREATER_OR_EQUAL", IL::kCondGreaterOrEqual},
    {"M_LESS_OR_EQUAL", IL::kCondLessOrEqual},
};

// Compares whole names, case included, and returns the code of the first match. N is deduced from
// the array, so a new row needs no separate count.
template <std::size_t N>
std::int32_t LookUp(const NamedCode (&table)[N], const char* name) {
    // strcmp must not be given a null pointer, so a null name counts as unknown.
    if (name == nullptr) {
        return 0;
    }
    for (const NamedCode& entry : table) {
        if (std::strcmp(entry.name, name) == 0) {
            return entry.code;
        }
    }
    return 0;
}

/* The decimal whole number at the start of text: leading white space skipped, an optional
   sign, then the digits up to the first other character; 0 without digits. Values beyond
   the 32-bit range saturate at its ends. */
std::int32_t LeadingWholeNumber(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size() && TextFormats::IsBlank(text[pos])) {
        ++pos;
    }
    // At most one sign is taken: "-12" gives -12, while "-+5" gives 0 because the second sign is
    // not a digit.
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    // The magnitude stops growing just past the 32-bit range, so it cannot overflow.
    constexpr std::int64_t kCap = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    std::int64_t magnitude = 0;
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
        // The previous magnitude is at most 2147483648, so the product and digit fit easily in 64
        // bits before the cap is applied again.
        magnitude = std::min(magnitude * 10 + (text[pos] - '0'), kCap);
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    // The cap is one above the 32-bit maximum, so "-9999999999" becomes exactly -2147483648, while
    // "9999999999" is brought down to 2147483647 here.
    return static_cast<std::int32_t>(std::min<std::int64_t>(value, std::numeric_limits<std::int32_t>::max()));
}

/* The bound a value text stands for. */
std::int32_t BoundValue(std::string_view text) {
    // Other text without leading digits also gives 0, and a fraction is dropped: "12.7" reads as
    // 12.
    return text == kNullBound ? 0 : LeadingWholeNumber(text);
}

} // namespace

namespace RuleKeys {

// The result points into kRuleKeys itself, so the caller has nothing to free; null means that no
// key has this exact name.
const RuleKeyEntry* Find(std::string_view name) {
    for (const RuleKeyEntry& entry : kRuleKeys) {
        if (name == entry.name) {
            return &entry;
        }
    }
    return nullptr;
}

// For the three named keys 0 means an unknown name, but for the two bounds it is an ordinary
// value. Callers that must tell these apart use TakesValue.
std::int32_t ValueCode(RuleKey key, const char* value) {
    switch (key) {
    case RuleKey::Operation: return LookUp(kOperations, value);
    case RuleKey::Feature: {
        const FeatureVocabulary::FeatureEntry* feature = FeatureVocabulary::FindFeature(value);
        return feature != nullptr ? feature->code : 0;
    }
    case RuleKey::Condition: return LookUp(kConditions, value);
    case RuleKey::CondLow:
    case RuleKey::CondHigh: return BoundValue(TextBuffer::View(value));
    }
    return 0;
}

// Bounds are accepted whatever their text, since a code of 0 says nothing about them:
// "CondLow=abc" passes and reads as 0.
bool TakesValue(RuleKey key, const char* value) {
    return key == RuleKey::CondLow || key == RuleKey::CondHigh || ValueCode(key, value) != 0;
}

} // namespace RuleKeys

// The count is cleared before the read, so a file that cannot be read leaves an empty list, not
// the previous one.
void BlobAnalysis::SelectFeature(const char* featureFile) {
    featureCount = 0;
    std::string text;
    if (TextFormats::ReadTextFile(featureFile, text)) {
        TextFormats::ParseFeatureList(*this, text);
    }
}

// Unlike SelectFeature, a failed read changes nothing: the keys and values already held stay in
// force.
void BlobAnalysis::Select(const char* ruleFile) {
    std::string text;
    if (TextFormats::ReadTextFile(ruleFile, text)) {
        TextFormats::ParseRuleFile(*this, text);
    }
}

int BlobAnalysis::OperationLUT(const char* operationName) {
    return LookUp(kOperations, operationName);
}

int BlobAnalysis::ConditionLUT(const char* conditionName) {
    return LookUp(kConditions, conditionName);
}

std::int32_t BlobAnalysis::CondValue(const char* valueText) {
    return BoundValue(TextBuffer::View(valueText));
}

int BlobAnalysis::BlobSelectLUT(const char* ruleKey) {
    const RuleKeys::RuleKeyEntry* key = RuleKeys::Find(TextBuffer::View(ruleKey));
    if (key == nullptr) {
        return 0;
    }
    int result = 0;
    // The scan runs on after a match, so the last entry of a repeated key wins: with CondLow=10
    // and later CondLow=20 the result is 20. RuleFileVerdict settles duplicates the same way.
    for (std::size_t line = 0; line < kRuleLines; ++line) {
        if (ruleKeys[line] == nullptr || std::strcmp(ruleKeys[line], ruleKey) != 0) {
            continue;
        }
        result = RuleKeys::ValueCode(key->key, ruleValues[line]);
    }
    return result;
}

