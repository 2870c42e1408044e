// The checks of feature lists and rule files: each fault is named with its token.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vellumor/TextChecks.h"

namespace {

using vellumor::TextStatus;

// One input text with the complete verdict it must produce; fields that do not apply to a status
// are expected empty or 0, not ignored.
struct CheckCase {
    const char* what;
    std::string text;
    TextStatus status;
    std::string token;
    std::string key;
    // Non-zero only where the number of entries is reported, such as 51 names or 4 rule entries; a
    // valid list of fifty names still expects 0.
    std::size_t entries;
};

// Each copy ends in a newline, the last one too, so the 50-name row also shows that a trailing
// separator adds no entry.
std::string Repeated(const std::string& token, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += token + "\n";
    return text;
}

// EXPECT rather than ASSERT, so one wrong field hides neither the other fields nor the rows after
// it.
void ExpectVerdict(const CheckCase& c, const vellumor::TextCheck& check) {
    EXPECT_EQ(check.status, c.status) << c.what;
    EXPECT_EQ(check.token, c.token) << c.what;
    EXPECT_EQ(check.key, c.key) << c.what;
    EXPECT_EQ(check.entries, c.entries) << c.what;
}

TEST(TextChecks, FeatureListFaultsNameTheirToken) {
    // The first unknown name is the one reported: M_Perimeter, not M_NOPE. The explicit length 8
    // keeps the NUL and the X after it in the string, and that X must not be reported as a
    // feature.
    const std::vector<CheckCase> cases = {
        {"valid", "M_AREA\r\nM_PERIMETER\tM_BOX_X_MIN", TextStatus::Valid, "", "", 0},
        {"fifty names", Repeated("M_AREA", 50), TextStatus::Valid, "", "", 0},
        {"empty", " \n\t", TextStatus::NoEntry, "", "", 0},
        {"51 names", Repeated("M_AREA", 51), TextStatus::TooManyEntries, "", "", 51},
        {"case matters", "M_AREA M_Perimeter M_NOPE", TextStatus::UnknownFeature, "M_Perimeter", "", 0},
        {"30 characters", "M_AREA " + std::string(30, 'X'), TextStatus::NameTooLong, std::string(30, 'X'), "", 0},
        {"NUL inside", std::string("M_AREA\0X", 8), TextStatus::Valid, "", "", 0},
    };
    for (const CheckCase& c : cases) ExpectVerdict(c, vellumor::CheckFeatureList(c.text));
}

TEST(TextChecks, RuleFileFaultsNameTheirTokenAndKey) {
    const std::string good = "Operation=M_INCLUDE Feature=M_AREA Condition=M_GREATER CondLow=50 CondHigh=M_NULL";
    // Bounds may hold any text, even none, but keys are case-sensitive: Condhigh leaves CondHigh
    // missing. A repeated key takes its last value, so Feature=M_NOPE goes unreported and the
    // missing CondHigh is the fault. The overlong entry is 9 characters of "CondHigh=" plus 41
    // digits, 50 in all.
    const std::vector<CheckCase> cases = {
        {"valid", good, TextStatus::Valid, "", "", 0},
        {"any order, any bound", "CondHigh=x CondLow= Condition=M_LESS Feature=M_PERIMETER Operation=M_DELETE",
         TextStatus::Valid, "", "", 0},
        {"four entries", "Operation=M_INCLUDE Feature=M_AREA Condition=M_GREATER CondLow=50",
         TextStatus::NotFiveEntries, "", "", 4},
        {"six entries", good + " CondLow=1", TextStatus::NotFiveEntries, "", "", 6},
        {"entry without =", "Operation=M_INCLUDE Feature M_AREA Condition=M_GREATER CondLow=50",
         TextStatus::NotFiveEntries, "Feature", "", 5},
        {"feature without a word", "Operation=M_INCLUDE Feature=M_AREAX Condition=M_GREATER CondLow=5 CondHigh=0",
         TextStatus::UnknownValue, "M_AREAX", "Feature", 0},
        {"operation", "Operation=include Feature=M_AREA Condition=M_GREATER CondLow=5 CondHigh=0",
         TextStatus::UnknownValue, "include", "Operation", 0},
        {"condition", "Operation=M_INCLUDE Feature=M_AREA Condition=M_MORE CondLow=5 CondHigh=0",
         TextStatus::UnknownValue, "M_MORE", "Condition", 0},
        {"key missing", "Operation=M_INCLUDE Feature=M_AREA Condition=M_GREATER CondLow=5 Condhigh=0",
         TextStatus::MissingKey, "", "CondHigh", 0},
        {"later entry counts", "Feature=M_NOPE Operation=M_INCLUDE Feature=M_AREA Condition=M_GREATER CondLow=5",
         TextStatus::MissingKey, "", "CondHigh", 0},
        {"entry of 50", "Operation=M_INCLUDE Feature=M_AREA Condition=M_GREATER CondLow=5 CondHigh=" +
                            std::string(41, '9'),
         TextStatus::EntryTooLong, "CondHigh=" + std::string(41, '9'), "", 0},
    };
    for (const CheckCase& c : cases) ExpectVerdict(c, vellumor::CheckRuleFile(c.text));
}

} // namespace
