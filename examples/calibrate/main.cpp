// vellumor-calibrate: finds, on images known to be free of defects, the scan axis,
// the pattern pitch and the fixed threshold for vellumor-inspect, and prints them
// as key=value lines that vellumor-inspect --config reads. The teaching itself is the
// library's (vellumor::Calibrate); this host reads the command line, names the files
// it cannot use, prints the table of the references and writes the calibration file.
#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "CalibrateOptions.h"
#include "CalibrationFile.h"
#include "ImageList.h"
#include "InspectConfig.h"
#include "Messages.h"
#include "RunHost.h"
#include "TextFormat.h"
#include "vellumor/BlobAnalysis.h"
#include "vellumor/Calibration.h"
#include "vellumor/Limits.h"
#include "vellumor/Teaching.h"

namespace {

constexpr char kProgram[] = "vellumor-calibrate";

/* A step that could not be taken: the message, already formatted. */
struct Failure {
    std::string message;
};

/* The images to calibrate on, each checked as the inspection will read it. */
std::vector<ImageEntry> ReadReferences(BlobAnalysis& analysis, const CalibrateOptions& options) {
    std::vector<ImageEntry> entries;
    std::string problem;
    if (options.listFile) {
        entries = ReadImageList(analysis, *options.listFile, problem);
        if (!problem.empty()) throw Failure{problem};
    } else {
        for (const std::string& image : options.images) entries.push_back({image, image});
    }
    for (const ImageEntry& entry : entries) {
        problem = ImageEntryProblem(entry);
        if (!problem.empty()) throw Failure{problem};
    }
    return entries;
}

/* The analysis object with the feature list, the rule, the region and the mask of the options. */
void Configure(BlobAnalysis& analysis, const CalibrateOptions& options) {
    std::string problem;
    ReadFeatureList(options.featureFile, problem);
    if (problem.empty()) problem = RuleFileProblem(options.ruleFile);
    if (!problem.empty()) throw Failure{problem};
    analysis.SelectFeature(options.featureFile.c_str());
    analysis.Select(options.ruleFile.c_str());
    if (options.region) {
        const int* r = options.regionValues;
        analysis.SetInspectionRegion(r[0], r[1], r[2], r[3]);
    }
    if (options.maskFile && analysis.LoadDontCareMask(options.maskFile->c_str()) == 0) {
        throw Failure{Format(Messages::kMaskUnreadable, {*options.maskFile})};
    }
}

vellumor::CalibrationOptions LibraryOptions(const CalibrateOptions& options) {
    vellumor::CalibrationOptions taught;
    if (options.direction) taught.direction = *options.direction;
    if (options.pitch) taught.pitch = *options.pitch;
    if (options.margin) taught.margin = *options.margin;
    taught.keepOutliers = options.keepOutliers;
    taught.chooseComparison = options.chooseComparison;
    return taught;
}

/* The references' own lowest clean thresholds and the blobs they keep at the threshold, as # lines. */
std::string ReferenceTable(const vellumor::CalibrationResult& result) {
    const bool measured = std::any_of(result.references.begin(), result.references.end(),
                                      [](const vellumor::ReferenceOutcome& r) { return r.lowestCleanThreshold >= 0; });
    if (!measured) return "";
    std::string table = Format(Messages::kReferenceTableHeading, {std::to_string(result.threshold)}) + "\n";
    for (const vellumor::ReferenceOutcome& reference : result.references) {
        const std::string lowest = reference.lowestCleanThreshold < 0 ? "-"
                                   : reference.lowestCleanThreshold == vellumor::kNoCleanThreshold
                                       ? "none"
                                       : std::to_string(reference.lowestCleanThreshold);
        const std::string kept = reference.keptBlobs < 0 ? "-" : std::to_string(reference.keptBlobs);
        table += "# " + reference.name + " " + lowest + " " + kept +
                 (reference.outlier ? Messages::kReferenceOutlier : "") + "\n";
    }
    return table;
}

/* A word as a shell reads it back: quoted unless it is plain. */
std::string ShellWord(const std::string& word) {
    const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](unsigned char c) {
        return std::isalnum(c) || std::string("-_./=+,:@%").find(static_cast<char>(c)) != std::string::npos;
    });
    if (plain) return word;
    std::string quoted = "'";
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

/* The comparisons that --compare auto tried, as # lines: each with its verified threshold. */
std::string TrialTable(const vellumor::CalibrationResult& result) {
    std::string table;
    for (const vellumor::ComparisonTrial& trial : result.trials) {
        vellumor::CalibrationSettings shown;
        shown.comparison = trial.settings;
        const std::string text = vellumor::CalibrationText(shown);
        // The comparison keys only, on one line: everything after the threshold line.
        std::string keys = text.substr(text.find("threshold="));
        keys = keys.substr(keys.find('\n') + 1);
        for (char& c : keys) c = c == '\n' ? ' ' : c;
        if (keys.empty()) keys = "(the default comparison) ";
        table += Format(Messages::kComparisonTrial, {GeneralText(trial.settings.pitch) + " " + keys,
                                                     trial.threshold >= 0 ? std::to_string(trial.threshold) : "-"}) +
                 '\n';
    }
    return table;
}

std::string InspectCommand(const CalibrateOptions& options, const vellumor::CalibrationSettings& settings) {
    std::string command = "vellumor-inspect --features " + ShellWord(options.featureFile) + " --rule " +
                          ShellWord(options.ruleFile);
    if (options.configFile) return command + " --config " + ShellWord(*options.configFile);
    if (!vellumor::IsDefaultComparison(settings.comparison)) return std::string(Messages::kComparisonNeedsConfig);
    command += std::string(" --direction ") + DirectionName(settings.direction) + " --pitch " +
               GeneralText(settings.pitch) + " --threshold " + std::to_string(settings.threshold);
    if (settings.hasRegion) command += " --region " + vellumor::RegionText(settings.region);
    if (!settings.mask.empty()) command += " --mask " + ShellWord(settings.mask);
    return command;
}

int CalibrateHost(const CalibrateOptions& options) {
    vellumor::CalibrationResult result;
    try {
        BlobAnalysis analysis;
        Configure(analysis, options);
        std::vector<vellumor::CalibrationReference> references;
        for (const ImageEntry& entry : ReadReferences(analysis, options)) {
            vellumor::CalibrationReference reference = vellumor::FileReference(entry.path);
            reference.name = entry.name;
            references.push_back(reference);
        }
        result = vellumor::Calibrate(analysis, references, LibraryOptions(options));
    } catch (const Failure& failure) {
        std::cerr << Format(Messages::kErrorPrefix, {kProgram, failure.message}) << '\n';
        return 1;
    }
    if (result.status != vellumor::CalibrationStatus::Calibrated) {
        std::cerr << ReferenceTable(result)
                  << Format(Messages::kErrorPrefix, {kProgram, vellumor::CalibrationProblem(result)}) << '\n';
        return 1;
    }
    vellumor::CalibrationSettings settings = vellumor::SettingsOf(result);
    settings.hasRegion = options.region.has_value();
    std::copy(std::begin(options.regionValues), std::end(options.regionValues), settings.region);
    if (options.maskFile) settings.mask = *options.maskFile;
    if (options.configFile && !WriteCalibrationFile(*options.configFile, settings)) {
        std::cerr << Format(Messages::kErrorPrefix, {kProgram, Format(Messages::kConfigNotWritten, {*options.configFile})})
                  << '\n';
        return 1;
    }
    // Pitches that agree only through their own spread (beyond kPitchAgreement) are worth a word.
    const std::string spread = result.pitchSpread > vellumor::kPitchAgreement
                                   ? Format(Messages::kPitchSpread, {GeneralText(result.pitchSpread)}) + '\n'
                                   : std::string();
    std::cout << vellumor::CalibrationText(settings) << ReferenceTable(result) << spread << TrialTable(result)
              << InspectCommand(options, settings) << '\n';
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string usage =
        Format(Messages::kCalibrateUsage, {GeneralText(vellumor::kPitchAgreement), std::to_string(vellumor::kPitchDecimals),
                                           GeneralText(vellumor::kPitchAccuracy), std::to_string(vellumor::kMinDefaultMargin)});
    return RunHost(argc, argv, kProgram, usage.c_str(), ParseCalibrateOptions, CalibrateHost);
}
