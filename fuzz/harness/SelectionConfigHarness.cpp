// Feature list and rule file: whatever they hold, the stored names and rule texts
// stay terminated inside their fixed buffers, every look-up answers a code of its
// table, parsing the same texts again gives the same configuration, and a run with
// that configuration leaves no imaging object behind; a text the checks call
// valid gives a configuration whose every name and rule value is known. The
// texts go to the parsers directly, as the file readers hand them over.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "BlobSupport.h"
#include "HarnessSupport.h"
#include "Harnesses.h"
#include "RuleKeys.h"
#include "TextFormats.h"
#include "vellumor/Limits.h"
#include "vellumor/TextChecks.h"

namespace fuzzing {

namespace {

const int kOperationCodes[] = {0, 1, 2, 3, 257, 258};
constexpr std::size_t kNameSize = sizeof(BlobAnalysis::featureNames[0]);
constexpr std::size_t kRuleBufferSize = vellumor::kTextBufferSize;
constexpr int kWidth = 16;
constexpr int kHeight = 12;

template <std::size_t N>
bool OneOf(const int (&codes)[N], int code) {
    return std::find(std::begin(codes), std::end(codes), code) != std::end(codes);
}

/* 0 or the code of a feature of the vocabulary. */
bool FeatureCode(int code) {
    return code == 0 || FeatureVocabulary::FindFeatureByCode(code) != nullptr;
}

bool Terminated(const char* buffer, std::size_t size) {
    return buffer != nullptr && std::memchr(buffer, '\0', size) != nullptr;
}

/* What the configuration answers: its names and the translation of every rule key. */
struct Configuration {
    std::vector<std::string> names;
    std::vector<int> answers;
    bool operator==(const Configuration& other) const {
        return names == other.names && answers == other.answers;
    }
};

Configuration ReadConfiguration(BlobAnalysis& analysis, std::string_view features, std::string_view rules,
                                Checks& checks) {
    TextFormats::ParseFeatureList(analysis, features);
    TextFormats::ParseRuleFile(analysis, rules);
    Configuration configuration;
    const bool countFits =
        analysis.featureCount >= 0 && static_cast<std::size_t>(analysis.featureCount) <= vellumor::kMaxFeatures;
    checks.Require(countFits, "featureCount outside 0 to 50");
    if (checks.failed()) {
        return configuration;
    }
    for (int i = 0; i < analysis.featureCount; ++i) {
        checks.Require(Terminated(analysis.featureNames[i], kNameSize), "a feature name fills its buffer");
        if (checks.failed()) {
            return configuration;
        }
        configuration.names.emplace_back(analysis.featureNames[i]);
    }
    for (std::size_t i = 0; i < vellumor::kRuleEntries; ++i) {
        checks.Require(Terminated(analysis.ruleKeys[i], kRuleBufferSize) &&
                           Terminated(analysis.ruleValues[i], kRuleBufferSize),
                       "a rule key or value fills its buffer");
    }
    if (checks.failed()) {
        return configuration;
    }
    for (const RuleKeys::RuleKeyEntry& key : RuleKeys::kRuleKeys) {
        configuration.answers.push_back(analysis.BlobSelectLUT(key.name));
    }
    checks.Require(OneOf(kOperationCodes, configuration.answers[0]), "Operation translates to no operation code");
    checks.Require(FeatureCode(configuration.answers[1]), "Feature translates to no feature code");
    checks.Require(configuration.answers[2] >= 0 && configuration.answers[2] <= 8,
                   "Condition translates to no condition code");
    return configuration;
}

/* What the checks call valid, the library takes whole: every name listed and known, and a known
   operation, feature and condition. */
void CompareWithChecks(const Configuration& configuration, std::string_view features, std::string_view rules,
                       Checks& checks) {
    if (vellumor::CheckFeatureList(features).status == vellumor::TextStatus::Valid) {
        checks.Require(!configuration.names.empty(), "a valid feature list gives no name");
        for (const std::string& name : configuration.names) {
            checks.Require(FeatureVocabulary::FindFeature(name.c_str()) != nullptr,
                           "a valid feature list gives an unknown name");
        }
    }
    if (vellumor::CheckRuleFile(rules).status == vellumor::TextStatus::Valid) {
        checks.Require(configuration.answers[0] != 0 && configuration.answers[1] != 0 && configuration.answers[2] != 0,
                       "a valid rule file translates to no operation, feature or condition");
    }
}

/* Every stored text through every look-up; the answers need only be codes of their tables. */
void LookUpStoredTexts(BlobAnalysis& analysis, Checks& checks) {
    for (std::size_t i = 0; i < vellumor::kRuleEntries; ++i) {
        const std::string key = analysis.ruleKeys[i];
        const std::string value = analysis.ruleValues[i];
        analysis.BlobSelectLUT(key.c_str());
        checks.Require(OneOf(kOperationCodes, analysis.OperationLUT(value.c_str())), "OperationLUT out of its table");
        checks.Require(FeatureCode(analysis.FeatureLUT(value.c_str())), "FeatureLUT out of its table");
        const int condition = analysis.ConditionLUT(value.c_str());
        checks.Require(condition >= 0 && condition <= 8, "ConditionLUT out of its table");
        analysis.CondValue(value.c_str());
    }
    for (int i = 0; i < analysis.featureCount; ++i) {
        const std::string name = analysis.featureNames[i];
        checks.Require(FeatureCode(analysis.FeatureLUT(name.c_str())), "FeatureLUT out of its table");
        checks.Require(analysis.GetFeatureValue(name.c_str()) == 0.0f, "a new object answers a feature other than 0");
    }
}

/* A periodic pattern (period 4 along X) with one bright defect. */
std::vector<unsigned char> PatternWithDefect() {
    std::vector<unsigned char> pixels(kWidth * kHeight);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const bool defect = x >= 9 && x <= 11 && y >= 5 && y <= 7;
            pixels[y * kWidth + x] = defect ? 250 : (x % 4 < 2 ? 60 : 120);
        }
    }
    return pixels;
}

void RunWithConfiguration(BlobAnalysis& analysis, const ObjectCounts& idle, Checks& checks) {
    const std::vector<unsigned char> pixels = PatternWithDefect();
    analysis.OnlyBlobAnalysis(pixels.data(), kWidth, kHeight, 1, 0);
    CheckAfterRun(analysis, idle, "OnlyBlobAnalysis", checks);
    analysis.Run(pixels.data(), kWidth, kHeight, 0, 4.0, 0, 100);
    CheckAfterRun(analysis, idle, "Run", checks);
    for (int i = 0; i < analysis.featureCount; ++i) {
        analysis.GetFeatureValue(std::string(analysis.featureNames[i]).c_str());
    }
}

} // namespace

std::string CheckSelectionConfig(const std::uint8_t* data, std::size_t size) {
    Checks checks;
    const auto [features, rules] = SplitAtBar(AsText(data, size));
    const ObjectCounts before = LiveObjects();
    {
        BlobAnalysis analysis;
        const ObjectCounts idle = LiveObjects();
        const Configuration first = ReadConfiguration(analysis, features, rules, checks);
        if (checks.failed()) {
            return checks.failure();
        }
        CompareWithChecks(first, features, rules, checks);
        LookUpStoredTexts(analysis, checks);
        RunWithConfiguration(analysis, idle, checks);
        const Configuration again = ReadConfiguration(analysis, features, rules, checks);
        checks.Require(again == first, "parsing the same texts again gives another configuration");
    }
    checks.Require(LiveObjects() == before, "destruction left imaging objects behind");
    return checks.failure();
}

} // namespace fuzzing
