/*
 * Checks the feature list, the rule file and the pitch of a run, and answers with a problem text
 * that is empty when the check passes. Names and rule values are tested with the look-ups of the
 * analysis itself, where code 0 means not known. A check stops at the first problem it meets, so
 * the caller gets one text and not a collection.
 */
#include "InspectConfig.h"

#include <cstddef>
#include <map>

#include "FileChecks.h"
#include "Messages.h"
#include "TextFiles.h"
#include "TextFormat.h"
#include "vellumor/AnalysisDetails.h"
#include "vellumor/BlobAnalysis.h"
#include "vellumor/Limits.h"

namespace {

using vellumor::kMaxFeatures;
using vellumor::kRuleEntries;
constexpr std::size_t kMaxFeatureName = vellumor::kMaxFeatureNameLength;
constexpr std::size_t kMaxRuleEntry = vellumor::kMaxRuleEntryLength;

/* Code of a rule entry's value by the look-up that belongs to its key; 0 = not known. */
int RuleValueCode(BlobAnalysis& analysis, const std::string& key, const std::string& value) {
    if (key == "Operation") return analysis.OperationLUT(value.c_str());
    if (key == "Feature") return analysis.FeatureLUT(value.c_str());
    if (key == "Condition") return analysis.ConditionLUT(value.c_str());
    // Not 0, so the caller's test for an unknown value passes whatever the bound says.
    return 1;  // CondLow and CondHigh: any text is a bound ("M_NULL" and non-numbers give 0)
}

}  // namespace

std::vector<std::string> ReadFeatureList(BlobAnalysis& analysis, const std::string& path, std::string& problem) {
    std::vector<std::string> names;
    problem = UnreadableFileProblem(Messages::kWhatFeatures, path);
    if (!problem.empty()) return {};
    ReadTokens(path, names);
    if (names.empty()) problem = Format(Messages::kFeaturesEmpty, {path});
    if (names.size() > kMaxFeatures) {
        problem = Format(Messages::kFeaturesTooMany,
                         {path, std::to_string(names.size()), std::to_string(kMaxFeatures)});
    }
    for (const std::string& name : names) {
        // A problem found earlier ends the loop, so that its text is not overwritten by one about
        // a single name.
        if (!problem.empty()) break;
        // The length is tested first, so an overlong name never reaches the look-up.
        if (name.size() > kMaxFeatureName) {
            problem = Format(Messages::kFeatureTooLong, {path, name, std::to_string(kMaxFeatureName)});
        } else if (analysis.FeatureLUT(name.c_str()) == 0) {
            problem = Format(Messages::kFeatureUnknown, {path, name});
        }
    }
    // Names read so far are dropped: a problem comes with an empty list.
    if (!problem.empty()) return {};
    return names;
}

std::string RuleFileProblem(BlobAnalysis& analysis, const std::string& path) {
    const std::string problem = UnreadableFileProblem(Messages::kWhatRule, path);
    if (!problem.empty()) return problem;
    std::vector<std::string> entries;
    ReadTokens(path, entries);
    if (entries.size() != kRuleEntries) return Format(Messages::kRuleShape, {path, std::to_string(entries.size())});
    std::map<std::string, std::string> values;
    for (const std::string& entry : entries) {
        if (entry.size() > kMaxRuleEntry) {
            return Format(Messages::kRuleEntryTooLong, {path, entry, std::to_string(kMaxRuleEntry)});
        }
        const std::size_t equals = entry.find('=');
        if (equals == std::string::npos) return Format(Messages::kRuleShape, {path, std::to_string(entries.size())});
        // The first equals sign splits the entry: CondLow=5 gives the key CondLow and the value 5.
        // A repeated key overwrites its earlier value.
        values[entry.substr(0, equals)] = entry.substr(equals + 1);
    }
    // Entries may stand in any order in the file; the order here decides which bad key is
    // reported.
    for (const char* key : {"Operation", "Feature", "Condition", "CondLow", "CondHigh"}) {
        const auto found = values.find(key);
        if (found == values.end()) return Format(Messages::kRuleKeyMissing, {path, key});
        if (RuleValueCode(analysis, key, found->second) == 0) {
            return Format(Messages::kRuleValueUnknown, {path, found->second, key});
        }
    }
    return "";
}

std::string PitchFitProblem(double pitch, int direction, const std::string& imageName, int width, int height) {
    const bool alongX = direction == 0;
    const int length = alongX ? width : height;
    if (vellumor::ComparedWholePitch(pitch, length) > 0) return "";
    // The largest whole pitch that compares: three pitches must fit the axis.
    const int largest = length / 3;
    // Along Y in an image 640 wide and 480 high the text names 160. The division drops the
    // remainder, so a length of 100 gives 33.
    return Format(Messages::kPitchOutOfRange, {GeneralText(pitch), imageName, std::to_string(width),
                                               std::to_string(height), alongX ? "X" : "Y", std::to_string(largest)});
}

bool IsRealValuedFeature(const std::string& name) {
    const int index = vellumor::KnownFeatureIndex(name.c_str());
    // An unknown name has a negative index and counts as not real-valued; testing that first keeps
    // the index from the second call.
    return index >= 0 && !vellumor::KnownFeatureIsInteger(index);
}
