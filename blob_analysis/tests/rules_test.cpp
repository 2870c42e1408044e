// Feature list and rule files, the name look-ups, and the blob selection step.
#include <iterator>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "FeatureVocabulary.h"
#include "ImagingLibrary.h"
#include "ScratchDir.h"
#include "TextFormats.h"
#include "vellumor/BlobAnalysis.h"
#include "vellumor/Limits.h"

namespace IL = ImagingLibrary;

namespace {

// The limits hosts check against, written out by hand.
static_assert(vellumor::kMaxFeatures == 50 && vellumor::kMaxFeatureNameLength == 29 && vellumor::kRuleEntries == 5 &&
                  vellumor::kMaxRuleEntryLength == 49 && vellumor::kMaxFolderLength == 99 &&
                  vellumor::kMaxImageFiles == 5000,
              "50 feature names of 29 characters, 5 rule entries of 49, a folder of 99, 5000 images");

// This text gives the answers {1, 2, 5, 50, 0} that several tests below expect: include is 1, area
// is 2, greater is 5, and M_NULL reads as the number 0.
const char* const kExampleRule =
    "Operation=M_INCLUDE\n"
    "Feature=M_AREA\n"
    "Condition=M_GREATER\n"
    "CondLow=50\n"
    "CondHigh=M_NULL\n";

// The fields stand in the order of the look-ups in Answers and of the braced numbers in the tests.
// As all five are plain int, the compiler would accept a changed order and the tests would compare
// the wrong pairs.
struct RuleAnswers {
    int operation;
    int feature;
    int condition;
    int condLow;
    int condHigh;
};

// Collects the current rule by asking BlobSelectLUT for each of the five keys, so the tests see
// translated numbers and not the stored texts.
RuleAnswers Answers(BlobAnalysis& ba) {
    return {ba.BlobSelectLUT("Operation"), ba.BlobSelectLUT("Feature"), ba.BlobSelectLUT("Condition"),
            ba.BlobSelectLUT("CondLow"), ba.BlobSelectLUT("CondHigh")};
}

// Uses EXPECT and not ASSERT, so one wrong answer does not hide the other four. The label tells
// which table row failed.
void ExpectAnswers(BlobAnalysis& ba, const RuleAnswers& expected, const std::string& label) {
    const RuleAnswers got = Answers(ba);
    EXPECT_EQ(got.operation, expected.operation) << label;
    EXPECT_EQ(got.feature, expected.feature) << label;
    EXPECT_EQ(got.condition, expected.condition) << label;
    EXPECT_EQ(got.condLow, expected.condLow) << label;
    EXPECT_EQ(got.condHigh, expected.condHigh) << label;
}

// Copies the first featureCount names into strings, so that two lists compare by their characters
// and not by buffer addresses. Entries past the count are left out.
std::vector<std::string> FeatureNames(const BlobAnalysis& ba) {
    return std::vector<std::string>(ba.featureNames, ba.featureNames + ba.featureCount);
}

} // namespace

// ---- Feature vocabulary ----------------------------------------------------

TEST(FeatureVocabulary, EachNameHasItsCodeRequestAndSlot) {
    // Exactly one of the two slots is set in each row, and that choice also says whether the
    // feature is an integer. The request is the code plus 0x40000 for an integer slot or 0x80000
    // for a float slot: code 18 (0x12) with a float slot gives 0x80012.
    struct Row {
        const char* name;
        std::int32_t code;
        std::int32_t request;
        std::int32_t BlobAnalysis::*intSlot;
        float BlobAnalysis::*floatSlot;
    };
    // Written out by hand, apart from the vocabulary it checks, in vocabulary order.
    const Row rows[] = {
        {"M_AREA", 2, 0x40002, &BlobAnalysis::blobArea, nullptr},
        {"M_PERIMETER", 3, 0x40003, &BlobAnalysis::blobPerimeter, nullptr},
        {"M_BOX_X_MIN", 6, 0x40006, &BlobAnalysis::blobBoxXMin, nullptr},
        {"M_BOX_Y_MIN", 7, 0x40007, &BlobAnalysis::blobBoxYMin, nullptr},
        {"M_BOX_X_MAX", 8, 0x40008, &BlobAnalysis::blobBoxXMax, nullptr},
        {"M_BOX_Y_MAX", 9, 0x40009, &BlobAnalysis::blobBoxYMax, nullptr},
        {"M_FERET_MIN_DIAMETER", 14, 0x4000e, &BlobAnalysis::blobFeretMinDiameter, nullptr},
        {"M_FERET_MAX_DIAMETER", 16, 0x40010, &BlobAnalysis::blobFeretMaxDiameter, nullptr},
        {"M_FERET_MEAN_DIAMETER", 18, 0x80012, nullptr, &BlobAnalysis::blobFeretMeanDiameter},
        {"M_CONVEX_PERIMETER", 20, 0x80014, nullptr, &BlobAnalysis::blobConvexPerimeter},
        {"M_COMPACTNESS", 25, 0x80019, nullptr, &BlobAnalysis::blobCompactness},
        {"M_NUMBER_OF_HOLES", 26, 0x4001a, &BlobAnalysis::blobNumberOfHoles, nullptr},
        {"M_FERET_ELONGATION", 27, 0x8001b, nullptr, &BlobAnalysis::blobFeretElongation},
        {"M_ROUGHNESS", 28, 0x8001c, nullptr, &BlobAnalysis::blobRoughness},
        {"M_SUM_PIXEL", 29, 0x4001d, &BlobAnalysis::blobSumPixel, nullptr},
        {"M_MIN_PIXEL", 30, 0x4001e, &BlobAnalysis::blobMinPixel, nullptr},
        {"M_MAX_PIXEL", 31, 0x4001f, &BlobAnalysis::blobMaxPixel, nullptr},
        {"M_MEAN_PIXEL", 32, 0x40020, &BlobAnalysis::blobMeanPixel, nullptr},
        {"M_SIGMA_PIXEL", 33, 0x80021, nullptr, &BlobAnalysis::blobSigmaPixel},
        {"M_CENTER_OF_GRAVITY_X", 34, 0x40022, &BlobAnalysis::blobCenterOfGravityX, nullptr},
        {"M_CENTER_OF_GRAVITY_Y", 35, 0x40023, &BlobAnalysis::blobCenterOfGravityY, nullptr},
        {"M_SUM_PIXEL_SQUARED", 46, 0x8002e, nullptr, &BlobAnalysis::blobSumPixelSquared},
        {"M_NUMBER_OF_RUNS", 55, 0x40037, &BlobAnalysis::blobNumberOfRuns, nullptr},
    };
    // A stored feature added to the vocabulary without a row here stops the build, so no entry can
    // go unchecked.
    static_assert(sizeof(rows) / sizeof(rows[0]) == FeatureVocabulary::kStoredFeatureCount, "every stored feature listed");
    // One object serves all rows on purpose: the values written in the first loop must all still
    // be there in the second.
    BlobAnalysis ba;
    for (const Row& row : rows) {
        const FeatureVocabulary::FeatureEntry* entry = FeatureVocabulary::FindFeature(row.name);
        // ASSERT ends the test here because the lines below dereference the entry.
        ASSERT_NE(entry, nullptr) << row.name;
        // The loop variable has to be a reference: &row - rows is the row's index only while row
        // lies inside the array. Comparing addresses checks the position in the vocabulary, not
        // just an equal name.
        EXPECT_EQ(entry, &FeatureVocabulary::Entries()[&row - rows]) << row.name << " out of vocabulary order";
        EXPECT_EQ(FeatureVocabulary::IsInteger(*entry), row.intSlot != nullptr) << row.name;
        EXPECT_EQ(entry->code, row.code) << row.name;
        EXPECT_EQ(entry->request, row.request) << row.name;
        EXPECT_EQ(entry->intSlot, row.intSlot) << row.name;
        EXPECT_EQ(entry->floatSlot, row.floatSlot) << row.name;
        // The look-up by code must reach the very same entry as the look-up by name, which also
        // rules out an earlier entry with the same code.
        EXPECT_EQ(FeatureVocabulary::FindFeatureByCode(row.code), entry) << row.name;
        EXPECT_EQ(ba.FeatureLUT(row.name), row.code) << row.name;
        // The slot address and the slot value are the same field.
        if (row.intSlot != nullptr) {
            EXPECT_EQ(FeatureVocabulary::SlotAddress(ba, *entry), &(ba.*row.intSlot)) << row.name;
            // The codes differ from row to row, so each slot receives a value of its own.
            ba.*row.intSlot = row.code;
        } else {
            EXPECT_EQ(FeatureVocabulary::SlotAddress(ba, *entry), &(ba.*row.floatSlot)) << row.name;
            // The added half shows up any detour through an integer: code 18 is stored as 18.5 and
            // would come back as 18.
            ba.*row.floatSlot = static_cast<float>(row.code) + 0.5f;
        }
    }
    // Reading starts only after every slot is written. If two names shared a field, the later
    // write would have replaced the earlier value and the first name would fail here. Small whole
    // numbers and halves are exact in a float, so plain equality is enough.
    for (const Row& row : rows) {
        const float expected = static_cast<float>(row.code) + (row.floatSlot != nullptr ? 0.5f : 0.0f);
        EXPECT_EQ(FeatureVocabulary::SlotValue(ba, *FeatureVocabulary::FindFeature(row.name)), expected)
            << row.name;
    }
}

// These five entries can be found by name but have no field in BlobAnalysis, so code that walks
// the whole vocabulary must expect a null slot address.
TEST(FeatureVocabulary, OriginalGreyFeaturesFollowWithoutSlotAndStayUnknownToFeatureLut) {
    struct Row {
        const char* name;
        bool integer;
    };
    const Row rows[] = {
        {"SIGNED_CONTRAST", false},    {"ORIGINAL_MEAN_PIXEL", false}, {"ORIGINAL_MIN_PIXEL", true},
        {"ORIGINAL_MAX_PIXEL", true},  {"ORIGINAL_SIGMA_PIXEL", false},
    };
    // The 23 stored features and these 5 must make up the whole vocabulary, so a new entry of
    // either sort needs a row in one of the two tests.
    static_assert(FeatureVocabulary::kStoredFeatureCount + std::size(rows) == FeatureVocabulary::kFeatureCount,
                  "every feature listed");
    BlobAnalysis ba;
    for (const Row& row : rows) {
        const FeatureVocabulary::FeatureEntry* entry = FeatureVocabulary::FindFeature(row.name);
        ASSERT_NE(entry, nullptr) << row.name;
        // The entries without a slot come after all stored ones, at indexes 23 to 27. Loops that
        // stop at kStoredFeatureCount rely on this split.
        EXPECT_EQ(FeatureVocabulary::IndexOf(*entry), FeatureVocabulary::kStoredFeatureCount + (&row - rows)) << row.name;
        EXPECT_EQ(FeatureVocabulary::IsInteger(*entry), row.integer) << row.name;
        EXPECT_FALSE(FeatureVocabulary::IsStored(*entry)) << row.name;
        EXPECT_EQ(FeatureVocabulary::SlotAddress(ba, *entry), nullptr) << row.name;
        // The specified look-up and answer know the 23 names only.
        EXPECT_EQ(ba.FeatureLUT(row.name), 0) << row.name;
        // A known name without a slot gives the same 0 as an unknown name, so the answer alone
        // does not tell the two apart.
        EXPECT_EQ(ba.GetFeatureValue(row.name), 0.0f) << row.name;
    }
}

TEST(FeatureVocabulary, UnknownNamesAndCodesFindNothing) {
    // Names must match in full: neither case nor a blank at either end is forgiven. M_NULL and
    // M_INCLUDE are words of the rule file and no features.
    for (const char* name : {"m_area", "M_AREA ", " M_AREA", "", "M_NULL", "M_INCLUDE"}) {
        EXPECT_EQ(FeatureVocabulary::FindFeature(name), nullptr) << '"' << name << '"';
    }
    EXPECT_EQ(FeatureVocabulary::FindFeature(nullptr), nullptr);
    // 0 is the answer for an unknown name, 1 and 4 are gaps between codes, 56 lies just past the
    // last stored code, and 0x40002 is the request of M_AREA, which must not pass for its code 2.
    for (std::int32_t code : {0, 1, 4, 56, 0x40002}) {
        EXPECT_EQ(FeatureVocabulary::FindFeatureByCode(code), nullptr) << code;
    }
}

// ---- Look-ups ----------------------------------------------------------------

TEST(RuleLookUps, NamesTranslateExactlyAndCaseSensitively) {
    struct Case {
        const char* table;
        const char* name;
        int code;
    };
    // Each table has its own names and numbers: M_AREA is 2 as a feature but 0 as an operation,
    // and code 1 means M_INCLUDE in one table and M_IN_RANGE in another.
    const Case cases[] = {
        {"feature", "M_NUMBER_OF_RUNS", 55}, {"feature", "m_number_of_runs", 0},
        {"feature", "M_AREA", 2},            {"feature", "m_area", 0},
        {"feature", "M_Area", 0},            {"feature", "", 0},
        {"operation", "M_INCLUDE", 1},       {"operation", "M_EXCLUDE", 2},
        {"operation", "M_DELETE", 3},        {"operation", "M_INCLUDE_ONLY", 257},
        {"operation", "M_EXCLUDE_ONLY", 258}, {"operation", "m_exclude_only", 0},
        {"operation", "M_AREA", 0},          {"operation", "", 0},
        {"condition", "M_IN_RANGE", 1},      {"condition", "M_OUT_RANGE", 2},
        {"condition", "M_EQUAL", 3},         {"condition", "M_NOT_EQUAL", 4},
        {"condition", "M_GREATER", 5},       {"condition", "M_LESS", 6},
        {"condition", "M_GREATER_OR_EQUAL", 7}, {"condition", "M_LESS_OR_EQUAL", 8},
        {"condition", "m_out_range", 0},     {"condition", "M_GREATER ", 0},
        {"condition", "", 0},
    };
    BlobAnalysis ba;
    for (const Case& c : cases) {
        // The copy into a string makes the comparisons below compare characters; two const char
        // pointers would compare addresses.
        const std::string table = c.table;
        // Whatever is neither "feature" nor "operation" goes to ConditionLUT, so a new table name
        // needs its own branch here.
        const int code = table == "feature"     ? ba.FeatureLUT(c.name)
                         : table == "operation" ? ba.OperationLUT(c.name)
                                                : ba.ConditionLUT(c.name);
        EXPECT_EQ(code, c.code) << c.table << " \"" << c.name << '"';
    }
}

// Null gives the same 0 as an unknown name, so callers can pass a missing text on without a check
// of their own.
TEST(RuleLookUps, NullNamesGiveZero) {
    BlobAnalysis ba;
    EXPECT_EQ(ba.FeatureLUT(nullptr), 0);
    EXPECT_EQ(ba.OperationLUT(nullptr), 0);
    EXPECT_EQ(ba.ConditionLUT(nullptr), 0);
    EXPECT_EQ(ba.CondValue(nullptr), 0);
    EXPECT_EQ(ba.BlobSelectLUT(nullptr), 0);
}

TEST(RuleLookUps, CondValueReadsALeadingWholeNumberAndSaturates) {
    struct Case {
        const char* text;
        std::int32_t value;
    };
    // Reading skips leading blanks, takes an optional sign and stops at the first character that
    // is no digit, so "12.7" gives 12 and "abc" gives 0. Values beyond 32 bits stop at the nearest
    // limit, while leading zeros do not count towards it. The lowest value is written as
    // -2147483647 - 1 because 2147483648 does not fit an int literal.
    const Case cases[] = {
        {"M_NULL", 0},
        {"50", 50},
        {"-3", -3},
        {"+8", 8},
        {"12.7", 12},
        {"  \t42", 42},
        {"7abc", 7},
        {"abc", 0},
        {"", 0},
        {"-", 0},
        {"M_NULLX", 0},
        {"2147483647", 2147483647},
        {"2147483648", 2147483647},
        {"99999999999", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"-99999999999", -2147483647 - 1},
        {"000000000000000000000000000015", 15},
    };
    BlobAnalysis ba;
    for (const Case& c : cases) {
        EXPECT_EQ(ba.CondValue(c.text), c.value) << '"' << c.text << '"';
    }
}

// ---- Feature list file -------------------------------------------------------

TEST(FeatureListFile, NamesOnLinesOrOnOneLineGiveTheSameList) {
    ScratchDir dir;
    const std::vector<std::string> expected = {"M_AREA", "M_PERIMETER", "M_MEAN_PIXEL"};
    // The texts differ only in their blanks: one name per line, all on one line, and a mix with
    // tabs, a carriage return, an empty line and no final newline.
    for (const char* text : {"M_AREA\nM_PERIMETER\nM_MEAN_PIXEL\n", "M_AREA M_PERIMETER M_MEAN_PIXEL",
                             "\t M_AREA\r\n\n  M_PERIMETER\tM_MEAN_PIXEL"}) {
        BlobAnalysis ba;
        // The path only has to live until SelectFeature returns, which a temporary does, as it
        // lasts to the end of the full statement.
        ba.SelectFeature(dir.write("features.txt", text).c_str());
        EXPECT_EQ(FeatureNames(ba), expected) << text;
    }
}

// A failed read clears the feature list, unlike Select, which keeps the previous rule, and
// LoadInputImageFileText, which keeps the names it has.
TEST(FeatureListFile, EmptyOrMissingFileEmptiesTheList) {
    ScratchDir dir;
    BlobAnalysis ba;
    const std::string good = dir.write("good.txt", "M_AREA M_PERIMETER");
    ba.SelectFeature(good.c_str());
    ASSERT_EQ(ba.featureCount, 2);
    ba.SelectFeature(dir.write("empty.txt", "").c_str());
    EXPECT_EQ(ba.featureCount, 0);

    // The list is filled again before each bad read; otherwise the 0 could be left over from the
    // read before.
    ba.SelectFeature(good.c_str());
    ASSERT_EQ(ba.featureCount, 2);
    ba.SelectFeature("no-such-file.txt");
    EXPECT_EQ(ba.featureCount, 0);

    ba.SelectFeature(good.c_str());
    ba.SelectFeature(nullptr);
    EXPECT_EQ(ba.featureCount, 0);
}

TEST(FeatureListFile, KeepsTheFirstFiftyNamesAndIgnoresTheRest) {
    ScratchDir dir;
    std::string text;
    // 51 names are one more than the list holds, so NAME_50 is the one dropped.
    for (int i = 0; i < 51; ++i) {
        text += "NAME_" + std::to_string(i) + "\n";
    }
    BlobAnalysis ba;
    ba.SelectFeature(dir.write("features.txt", text).c_str());
    ASSERT_EQ(ba.featureCount, 50);
    EXPECT_STREQ(ba.featureNames[0], "NAME_0");
    EXPECT_STREQ(ba.featureNames[49], "NAME_49");
}

TEST(FeatureListFile, LongNameIsCutTo29Characters) {
    ScratchDir dir;
    const std::string longName(40, 'X');
    BlobAnalysis ba;
    // The long name stands between two others to show that its last 11 characters are thrown away.
    // If they were read as a name of their own, the count would be 4 and M_PERIMETER would move
    // on.
    ba.SelectFeature(dir.write("features.txt", "M_AREA " + longName + " M_PERIMETER").c_str());
    ASSERT_EQ(ba.featureCount, 3);
    EXPECT_EQ(std::string(ba.featureNames[1]), std::string(29, 'X'));
    EXPECT_STREQ(ba.featureNames[2], "M_PERIMETER");
}

// Reading does not check names against the vocabulary. An unknown name takes up a place in the
// list and is only recognised by its code of 0.
TEST(FeatureListFile, UnknownNameIsKeptAndTranslatesToZero) {
    ScratchDir dir;
    BlobAnalysis ba;
    ba.SelectFeature(dir.write("features.txt", "m_area M_AREA").c_str());
    ASSERT_EQ(ba.featureCount, 2);
    EXPECT_STREQ(ba.featureNames[0], "m_area");
    EXPECT_EQ(ba.FeatureLUT(ba.featureNames[0]), 0);
    EXPECT_EQ(ba.FeatureLUT(ba.featureNames[1]), 2);
}

// ---- Rule file -----------------------------------------------------------------

TEST(RuleFile, NewObjectAnswersZeroForEveryKey) {
    BlobAnalysis ba;
    ExpectAnswers(ba, {0, 0, 0, 0, 0}, "new object");
}

TEST(RuleFile, EntriesTranslateInAnyOrder) {
    struct Case {
        const char* label;
        const char* text;
        RuleAnswers expected;
    };
    // In the row split at the first =, "Feature=M_AREA=2" has the value "M_AREA=2" and
    // "Operation==M_INCLUDE" the value "=M_INCLUDE". Neither is a known name, so both give 0,
    // while "5=6" still reads as 5. Where Feature comes twice, M_PERIMETER (3) replaces M_AREA
    // (2), and the absent CondLow gives 0. Five tokens are read at most, so a sixth Feature entry
    // cannot replace the first.
    const Case cases[] = {
        {"example", kExampleRule, {1, 2, 5, 50, 0}},
        {"other order", "CondHigh=M_NULL CondLow=50\nFeature=M_AREA Condition=M_GREATER Operation=M_INCLUDE",
         {1, 2, 5, 50, 0}},
        {"two Feature entries, the last wins",
         "Operation=M_INCLUDE Feature=M_AREA Condition=M_GREATER Feature=M_PERIMETER CondHigh=9", {1, 3, 5, 0, 9}},
        {"no Condition entry", "Operation=M_EXCLUDE Feature=M_AREA CondLow=1 CondHigh=2", {2, 2, 0, 1, 2}},
        {"Feature without =", "Operation=M_INCLUDE Feature Condition=M_LESS CondLow=-4 CondHigh=12.7",
         {1, 0, 6, -4, 12}},
        {"Feature= empty", "Operation=M_INCLUDE Feature= Condition=M_LESS CondLow=3 CondHigh=4", {1, 0, 6, 3, 4}},
        {"split at the first =", "Feature=M_AREA=2 Operation==M_INCLUDE CondLow=5=6", {0, 0, 0, 5, 0}},
        {"a sixth token is ignored",
         "Operation=M_INCLUDE Feature=M_AREA Condition=M_GREATER CondLow=50 CondHigh=M_NULL Feature=M_PERIMETER",
         {1, 2, 5, 50, 0}},
        {"empty file", "", {0, 0, 0, 0, 0}},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        // Each case gets a new object, so an answer cannot come from the rule of the case before.
        BlobAnalysis ba;
        ba.Select(dir.write("rule.txt", c.text).c_str());
        ExpectAnswers(ba, c.expected, c.label);
    }
}

TEST(RuleFile, TokenWithoutEqualsKeepsSevenBlanksAsValue) {
    ScratchDir dir;
    BlobAnalysis ba;
    // Both forms translate to 0 in BlobSelectLUT, so the difference between a missing and an empty
    // value can only be seen in the buffers themselves.
    ba.Select(dir.write("rule.txt", "Operation=M_INCLUDE Feature Feature=").c_str());
    EXPECT_STREQ(ba.ruleKeys[1], "Feature");
    EXPECT_STREQ(ba.ruleValues[1], "       ");
    EXPECT_STREQ(ba.ruleKeys[2], "Feature");
    EXPECT_STREQ(ba.ruleValues[2], "");
    // Lines the file does not reach hold seven blanks in both buffers.
    for (int line = 3; line < 5; ++line) {
        EXPECT_STREQ(ba.ruleKeys[line], "       ");
        EXPECT_STREQ(ba.ruleValues[line], "       ");
    }
}

// The earlier rule stays in force after a failed read, so a caller cannot learn from the answers
// that the new file was not taken.
TEST(RuleFile, UnopenableFileKeepsThePreviousRule) {
    ScratchDir dir;
    BlobAnalysis ba;
    ba.Select(dir.write("rule.txt", kExampleRule).c_str());
    ba.Select("no-such-rule.txt");
    ExpectAnswers(ba, {1, 2, 5, 50, 0}, "after a missing file");
    ba.Select(nullptr);
    ExpectAnswers(ba, {1, 2, 5, 50, 0}, "after a null path");
}

TEST(RuleFile, LongTokenIsCutToItsBuffers) {
    ScratchDir dir;
    BlobAnalysis ba;
    const std::string longKey(300, 'K');
    const std::string longValue(300, '7');
    // The first token has no =, so all 300 characters belong to the key. The cut value of 99
    // sevens is still far above the 32-bit range, so CondLow gives the highest int, while as a
    // feature name it is unknown and gives 0.
    ba.Select(dir.write("rule.txt", longKey + " Feature=" + longValue + " CondLow=" + longValue).c_str());
    EXPECT_EQ(std::string(ba.ruleKeys[0]), std::string(99, 'K'));
    EXPECT_EQ(std::string(ba.ruleValues[1]), std::string(99, '7'));
    EXPECT_EQ(ba.BlobSelectLUT("CondLow"), 2147483647);
    EXPECT_EQ(ba.BlobSelectLUT("Feature"), 0);
}

TEST(RuleFile, UnknownKeyAnswersZero) {
    ScratchDir dir;
    BlobAnalysis ba;
    // Keys are case-sensitive like the names: the entry "operation" neither answers to its own
    // spelling nor fills "Operation".
    ba.Select(dir.write("rule.txt", "Other=M_INCLUDE operation=M_INCLUDE").c_str());
    EXPECT_EQ(ba.BlobSelectLUT("Other"), 0);
    EXPECT_EQ(ba.BlobSelectLUT("operation"), 0);
    EXPECT_EQ(ba.BlobSelectLUT("Operation"), 0);
}

// ---- The files and their texts ----------------------------------------------------

/* What the three readers leave in an object: names, rule texts and image names. */
std::vector<std::string> ReadBack(const BlobAnalysis& ba) {
    std::vector<std::string> texts = FeatureNames(ba);
    for (int line = 0; line < 5; ++line) {
        // The bar keeps key and value apart, so a character that moved from one buffer to the
        // other shows up as a difference.
        texts.push_back(std::string(ba.ruleKeys[line]) + "|" + ba.ruleValues[line]);
    }
    // The image names come last, after a fixed five rule texts. Null pointers past imageFileCount
    // are not touched.
    texts.insert(texts.end(), ba.imageFileList, ba.imageFileList + ba.imageFileCount);
    return texts;
}

TEST(TextFormats, EachFileReadsAsItsTextParses) {
    // The literal holds zero bytes inside its tokens. Building the string from sizeof minus one
    // keeps them and drops only the closing zero; building it from the pointer alone would stop
    // after "a".
    const char withNul[] = "a\0b c=d\0e";
    // The texts aim at the edges of all three formats: nothing to read, blanks only, a repeated
    // name, zero bytes, tokens longer than the name and rule buffers, and a sixth rule token.
    const std::string texts[] = {
        "", " \t\r\n\v\f", "M_AREA\tM_PERIMETER\r\nM_AREA", std::string(withNul, sizeof withNul - 1),
        std::string(120, 'x') + "=" + std::string(120, 'y') + " k " + std::string(60, '1'),
        "Operation=M_INCLUDE Feature=M_AREA Condition=M_GREATER CondLow=50 CondHigh=M_NULL extra=1",
    };
    ScratchDir dir;
    for (const std::string& text : texts) {
        // Every text goes through all three readers, whatever format it was meant for, as each
        // must cope with any bytes.
        const std::string file = dir.write("text.txt", text);
        BlobAnalysis fromFile;
        fromFile.SelectFeature(file.c_str());
        fromFile.Select(file.c_str());
        fromFile.LoadInputImageFileText(file.c_str());
        // The text version needs an object of its own, because image names are appended and would
        // otherwise follow those read from the file.
        BlobAnalysis fromText;
        TextFormats::ParseFeatureList(fromText, text);
        TextFormats::ParseRuleFile(fromText, text);
        TextFormats::ParseImageList(fromText, text);
        EXPECT_EQ(ReadBack(fromFile), ReadBack(fromText)) << '"' << text << '"';
    }
}

TEST(TextFormats, TokensAreRunsOfCharactersOtherThanTheCLocaleBlanks) {
    // The literal is split after \x85 because a hex escape takes every hex digit that follows, and
    // "c" is one. Byte 0x85 and the zero byte are no blanks in the C locale, so both must stay
    // inside their token.
    const char bytes[] = "\n a\tb\x85" "c\0d  \v";
    const std::string text(bytes, sizeof bytes - 1);
    std::vector<std::string> tokens;
    std::size_t position = 0;
    // NextToken moves position forward through the reference, and an empty token means that the
    // text is used up. The same variable must be passed each time, or the loop would find the
    // first token again.
    for (std::string_view token = TextFormats::NextToken(text, position); !token.empty();
         token = TextFormats::NextToken(text, position)) {
        tokens.emplace_back(token);
    }
    // The second token has five characters: b, 0x85, c, a zero byte and d. Its length is given
    // because the zero would otherwise end it after three.
    EXPECT_EQ(tokens, (std::vector<std::string>{"a", std::string("b\x85" "c\0d", 5)}));
}

// ---- Blob selection step ------------------------------------------------------

namespace {

// The 40 x 30 area must hold every square in kSquares: the largest ends at x 33 and y 21.
constexpr int kWidth = 40;
constexpr int kHeight = 30;

// x and y are the top left corner, and the square covers x to x + side - 1, likewise in y.
struct Square {
    int x;
    int y;
    int side;
};

/* Blobs of 9, 64 and 144 pixels; the binary image marks blob pixels with 0. */
const Square kSquares[] = {{2, 2, 3}, {10, 2, 8}, {22, 10, 12}};

// PutImageData gets only a pointer, so the vector must hold kWidth * kHeight bytes, row after row.
// The caller has to see to the release of the returned image.
ImagingId MakeImage(ImagingId system, const std::vector<unsigned char>& pixels) {
    ImagingId image = 0;
    IL::AllocImage(system, kWidth, kHeight, IL::kImageType8Bit, IL::kImageAttributesProcessing, &image);
    IL::PutImageData(image, 0, 0, kWidth, kHeight, pixels.data());
    return image;
}

std::vector<unsigned char> BinaryWithSquares() {
    std::vector<unsigned char> pixels(kWidth * kHeight, 255);
    for (const Square& s : kSquares) {
        for (int y = s.y; y < s.y + s.side; ++y) {
            for (int x = s.x; x < s.x + s.side; ++x) {
                // Rows follow one another without padding, so the corner of the second square, x
                // 10 and y 2, is byte 2 * 40 + 10 = 90.
                pixels[y * kWidth + x] = 0;
            }
        }
    }
    return pixels;
}

/* Number of pixels of the given level in an area of an image. */
std::int32_t CountLevel(ImagingId system, ImagingId image, int level, int x, int y, int width, int height) {
    ImagingId area = 0;
    // The child image limits the histogram to the wanted area, so no pixel outside it is counted.
    IL::AllocChildImage(image, x, y, width, height, &area);
    ImagingId result = 0;
    IL::AllocHistogramResult(system, 256, IL::kResultHistogram, &result);
    IL::ComputeHistogram(area, result);
    // The array needs as many entries as the histogram was allocated with, since GetResultValues
    // is given no size. The level must therefore be 0 to 255.
    std::int32_t counts[256] = {};
    IL::GetResultValues(result, 0, counts);
    IL::FreeResult(result);
    IL::FreeImage(area);
    return counts[level];
}

// Sets up by hand the three images that BlobsFilter works on, so the selection is tested without
// thresholding or a full run.
class BlobsFilterTest : public ::testing::Test {
protected:
    void SetUp() override {
        ba.srcImage = MakeImage(ba.milSystem, std::vector<unsigned char>(kWidth * kHeight, 100));
        // The image starts at 0 throughout, so every 255 found later was put there by BlobsFilter.
        ba.analysedImage = MakeImage(ba.milSystem, std::vector<unsigned char>(kWidth * kHeight, 0));
        ba.binaryImage = MakeImage(ba.milSystem, BinaryWithSquares());
    }
    // Only the source image is freed here. BlobsFilter frees the binary image itself, so each test
    // has to call it, and the analysed image is left to the BlobAnalysis object. TearDown runs
    // before the members are destroyed, so the imaging system still exists.
    void TearDown() override { IL::FreeImage(ba.srcImage); }

    /* Filled pixels (255) inside each square, in kSquares order. */
    std::vector<std::int32_t> FilledPerSquare() {
        std::vector<std::int32_t> filled;
        for (const Square& s : kSquares) {
            filled.push_back(CountLevel(ba.milSystem, ba.analysedImage, 255, s.x, s.y, s.side, s.side));
        }
        return filled;
    }
    // Compared with the sum over the squares, this total shows whether anything was filled outside
    // them.
    std::int32_t FilledInAll() { return CountLevel(ba.milSystem, ba.analysedImage, 255, 0, 0, kWidth, kHeight); }

    ScratchDir dir;
    BlobAnalysis ba;
};

} // namespace

TEST_F(BlobsFilterTest, ExampleRuleFillsOnlyBlobsLargerThan50Pixels) {
    ba.Select(dir.write("rule.txt", kExampleRule).c_str());
    ba.BlobsFilter();
    // An area of 9 fails the test for more than 50, while 64 and 144 pass. CondHigh reads as 0
    // here and plays no part for M_GREATER.
    EXPECT_EQ(FilledPerSquare(), (std::vector<std::int32_t>{0, 64, 144}));
    EXPECT_EQ(FilledInAll(), 64 + 144);
}

TEST_F(BlobsFilterTest, ExcludeRuleFillsTheOtherBlobs) {
    ba.Select(dir.write("rule.txt", "Operation=M_EXCLUDE Feature=M_AREA Condition=M_IN_RANGE CondLow=60 "
                                    "CondHigh=200").c_str());
    ba.BlobsFilter();
    // The range 60 to 200 covers 64 and 144, which are excluded, so only the blob of 9 pixels is
    // left to fill.
    EXPECT_EQ(FilledPerSquare(), (std::vector<std::int32_t>{9, 0, 0}));
    EXPECT_EQ(FilledInAll(), 9);
}

TEST_F(BlobsFilterTest, FreesTheBinaryImageAndEveryBlobObject) {
    ba.Select(dir.write("rule.txt", kExampleRule).c_str());
    // The counts are taken after the images and the rule are in place, so any change comes from
    // BlobsFilter alone.
    const std::size_t images = IL::LiveObjectCount(IL::ObjectKind::Image);
    const std::size_t lists = IL::LiveObjectCount(IL::ObjectKind::BlobFeatureList);
    const std::size_t results = IL::LiveObjectCount(IL::ObjectKind::BlobResult);
    const ImagingId binary = ba.binaryImage;
    ba.BlobsFilter();
    EXPECT_EQ(IL::LiveObjectCount(IL::ObjectKind::Image), images - 1);
    EXPECT_EQ(IL::LiveObjectCount(IL::ObjectKind::BlobFeatureList), lists);
    EXPECT_EQ(IL::LiveObjectCount(IL::ObjectKind::BlobResult), results);
    // The field keeps its number after the image is freed, so a value other than zero does not
    // mean that the image still exists.
    EXPECT_EQ(ba.binaryImage, binary);
}
