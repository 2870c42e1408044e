// The five keys of a rule file and what each key's value means: a selection
// operation, a feature, a condition, or a bound. The look-ups of a run, the
// rule file check and the fuzz harness all take the keys from here.
#ifndef VELLUMOR_RULE_KEYS_H
#define VELLUMOR_RULE_KEYS_H

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "vellumor/Limits.h"

namespace RuleKeys {

enum class RuleKey { Operation, Feature, Condition, CondLow, CondHigh };

struct RuleKeyEntry {
    const char* name;
    RuleKey key;
};

/* In the order a rule file lists them and a check looks for them. */
inline constexpr RuleKeyEntry kRuleKeys[] = {
    {"Operation", RuleKey::Operation}, {"Feature", RuleKey::Feature},   {"Condition", RuleKey::Condition},
    {"CondLow", RuleKey::CondLow},     {"CondHigh", RuleKey::CondHigh},
};
static_assert(std::size(kRuleKeys) == vellumor::kRuleEntries, "one rule file entry per key");

constexpr const char* Name(RuleKey key) {
    return kRuleKeys[static_cast<std::size_t>(key)].name;
}

/* The key of that name (exact, case-sensitive); null for any other text. */
const RuleKeyEntry* Find(std::string_view name);

/* What the value of a key translates to: the code of an operation, feature or condition name
   (0 for a name the key does not know), or a bound (CondValue). */
std::int32_t ValueCode(RuleKey key, const char* value);

/* Whether the key takes the value: a known name for Operation, Feature and Condition; any text
   for the bounds ("M_NULL" and texts without digits are 0). */
bool TakesValue(RuleKey key, const char* value);

} // namespace RuleKeys

#endif
