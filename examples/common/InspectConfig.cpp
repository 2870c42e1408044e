/*
 * Checks feature lists, rule files and pitches with the library's own functions and words the
 * outcome for the user. Both kinds of file go through ConfigurationProblem, which tests the file,
 * reads its text, runs the given library check and has CheckMessage translate the verdict. An
 * empty message means accepted. ReadFeatureList lets a BlobAnalysis load the list only after that.
 */
#include "InspectConfig.h"

#include <cstddef>

#include "FileChecks.h"
#include "Messages.h"
#include "TextFiles.h"
#include "TextFormat.h"
#include "vellumor/BlobAnalysis.h"
#include "vellumor/Features.h"
#include "vellumor/Limits.h"
#include "vellumor/Pitch.h"
#include "vellumor/TextChecks.h"

namespace {

using vellumor::TextStatus;

/* The library's verdict on a feature list or rule file (what) in the host's words, naming the file. */
std::string CheckMessage(const char* what, const std::string& path, const vellumor::TextCheck& check) {
    const std::string entries = std::to_string(check.entries);
    switch (check.status) {
    case TextStatus::Valid: return "";
    case TextStatus::NoEntry: return Format(Messages::kFeaturesEmpty, {path});
    case TextStatus::TooManyEntries:
        return Format(Messages::kFeaturesTooMany, {path, entries, std::to_string(vellumor::kMaxFeatures)});
    case TextStatus::NameTooLong:
        return Format(Messages::kFeatureTooLong, {path, check.token, std::to_string(vellumor::kMaxFeatureNameLength)});
    case TextStatus::UnknownFeature: return Format(Messages::kFeatureUnknown, {path, check.token});
    case TextStatus::NotFiveEntries: return Format(Messages::kRuleShape, {path, RuleEntryNames(), entries});
    case TextStatus::EntryTooLong:
        return Format(Messages::kRuleEntryTooLong, {path, check.token, std::to_string(vellumor::kMaxRuleEntryLength)});
    case TextStatus::MissingKey: return Format(Messages::kRuleKeyMissing, {path, check.key});
    case TextStatus::UnknownValue: return Format(Messages::kRuleValueUnknown, {path, check.token, check.key});
    // Leaves the switch for the general message below, so running out of memory is reported as an
    // unreadable file.
    case TextStatus::OutOfMemory: break;
    }
    return Format(Messages::kFileProblem, {what, path, Messages::kFileUnreadable});
}

/* Empty when the library takes the file as it stands; otherwise the message, naming the file. */
template <class Check>
std::string ConfigurationProblem(const char* what, const std::string& path, Check check) {
    // This check comes first because it can say why a file is unusable; a failure of the later
    // read only gives the general reason.
    std::string problem = UnreadableFileProblem(what, path);
    if (!problem.empty()) return problem;
    std::string text;
    if (!ReadWholeFile(path, text)) return Format(Messages::kFileProblem, {what, path, Messages::kFileUnreadable});
    // check is any callable that takes the whole text and returns a TextCheck, which lets both
    // file kinds share these steps.
    return CheckMessage(what, path, check(text));
}

}  // namespace

std::string RuleEntryNames() {
    std::string entries;
    // The loop ends when the library returns a null name, so the text follows the library's own
    // list of keys. The separator goes before each entry but the first.
    for (int i = 0; const char* key = vellumor::RuleKeyName(i); ++i) entries += (i == 0 ? "" : ", ") + std::string(key) + "=";
    return entries;
}

std::vector<std::string> ReadFeatureList(const std::string& path, std::string& problem) {
    problem = ConfigurationProblem(Messages::kWhatFeatures, path, vellumor::CheckFeatureList);
    std::vector<std::string> names;
    if (!problem.empty()) return names;
    // The names as the library lists them.
    BlobAnalysis reader;
    // This analysis object exists only to parse the list. The names are copied into strings before
    // it goes out of scope.
    reader.SelectFeature(path.c_str());
    for (int i = 0; i < reader.featureCount; ++i) names.emplace_back(reader.featureNames[i]);
    return names;
}

std::string RuleFileProblem(const std::string& path) {
    // Only the verdict is kept; unlike ReadFeatureList, nothing is loaded from the file here.
    return ConfigurationProblem(Messages::kWhatRule, path, vellumor::CheckRuleFile);
}

std::string PitchFitProblem(double pitch, int direction, const std::string& imageName, int width, int height) {
    const bool alongX = direction == 0;
    // The pitch is measured against the image side along its direction: for an image of 640 x 480,
    // direction 0 uses 640 and any other uses 480.
    const int length = alongX ? width : height;
    if (vellumor::ComparedWholePitch(pitch, length) > 0) return "";
    // The limits in the message belong to this side length, so the same pitch may fit along one
    // axis and fail along the other.
    return Format(Messages::kPitchOutOfRange,
                  {GeneralText(pitch), imageName, std::to_string(width), std::to_string(height), alongX ? "X" : "Y",
                   std::to_string(vellumor::kMinWholePitch), std::to_string(vellumor::LargestComparedPitch(length))});
}

bool IsRealValuedFeature(const std::string& name) {
    const int index = vellumor::KnownFeatureIndex(name.c_str());
    // An unknown name has a negative index and gives false; testing that first keeps such an index
    // from reaching the second call.
    return index >= 0 && !vellumor::KnownFeatureIsInteger(index);
}
