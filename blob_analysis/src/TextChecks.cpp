// The checks of the feature list and the rule file, on the tokens and entries
// their parsers read.
#include "vellumor/TextChecks.h"

#include <array>
#include <iterator>
#include <new>
#include <optional>
#include <vector>

#include "FeatureVocabulary.h"
#include "RuleKeys.h"
#include "TextFormats.h"
#include "vellumor/Limits.h"

namespace vellumor {

namespace {

std::vector<std::string_view> Tokens(std::string_view text) {
    std::vector<std::string_view> tokens;
    std::size_t position = 0;
    for (std::string_view token = TextFormats::NextToken(text, position); !token.empty();
         token = TextFormats::NextToken(text, position)) {
        tokens.push_back(token);
    }
    return tokens;
}

TextCheck Verdict(TextStatus status, std::string_view token = {}, std::string_view key = {}, std::size_t entries = 0) {
    return {status, std::string(token), std::string(key), entries};
}

/* A check that runs short of memory says so instead of throwing out of the library. */
template <class Check>
TextCheck Guarded(Check&& check) {
    try {
        return check();
    } catch (const std::bad_alloc&) {
        TextCheck verdict;
        verdict.status = TextStatus::OutOfMemory;
        return verdict;
    }
}

TextCheck FeatureListVerdict(std::string_view text) {
    const std::vector<std::string_view> names = Tokens(text);
    if (names.empty()) return Verdict(TextStatus::NoEntry);
    if (names.size() > kMaxFeatures) return Verdict(TextStatus::TooManyEntries, {}, {}, names.size());
    for (const std::string_view name : names) {
        if (name.size() > kMaxFeatureNameLength) return Verdict(TextStatus::NameTooLong, name);
        // As a run looks the name up: up to a NUL byte, if the token holds one.
        if (FeatureVocabulary::FindFeature(std::string(name).c_str()) == nullptr) {
            return Verdict(TextStatus::UnknownFeature, name);
        }
    }
    return Verdict(TextStatus::Valid);
}

TextCheck RuleFileVerdict(std::string_view text) {
    const std::vector<std::string_view> entries = Tokens(text);
    if (entries.size() != kRuleEntries) return Verdict(TextStatus::NotFiveEntries, {}, {}, entries.size());
    // The value of each key, from the last entry that gives it.
    std::array<std::optional<std::string_view>, kRuleEntries> values;
    for (const std::string_view token : entries) {
        if (token.size() > kMaxRuleEntryLength) return Verdict(TextStatus::EntryTooLong, token);
        const TextFormats::RuleEntry entry = TextFormats::SplitRuleEntry(token);
        if (!entry.hasValue) return Verdict(TextStatus::NotFiveEntries, token, {}, entries.size());
        if (const RuleKeys::RuleKeyEntry* key = RuleKeys::Find(entry.key)) {
            values[static_cast<std::size_t>(key->key)] = entry.value;
        }
    }
    for (const RuleKeys::RuleKeyEntry& key : RuleKeys::kRuleKeys) {
        const std::optional<std::string_view>& value = values[static_cast<std::size_t>(key.key)];
        if (!value) return Verdict(TextStatus::MissingKey, {}, key.name);
        if (!RuleKeys::TakesValue(key.key, std::string(*value).c_str())) {
            return Verdict(TextStatus::UnknownValue, *value, key.name);
        }
    }
    return Verdict(TextStatus::Valid);
}

} // namespace

const char* RuleKeyName(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= std::size(RuleKeys::kRuleKeys)) {
        return nullptr;
    }
    return RuleKeys::kRuleKeys[index].name;
}

TextCheck CheckFeatureList(std::string_view text) {
    return Guarded([&] { return FeatureListVerdict(text); });
}

TextCheck CheckRuleFile(std::string_view text) {
    return Guarded([&] { return RuleFileVerdict(text); });
}

} // namespace vellumor
