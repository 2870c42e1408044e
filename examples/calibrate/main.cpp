// vellumor-calibrate: finds, on images known to be free of defects, the scan axis,
// the pattern pitch and the fixed threshold for vellumor-inspect, and prints them
// as key=value lines that vellumor-inspect --config reads. Every setting it prints
// has been run on every image and left none of them with a blob.
#include <algorithm>
#include <cmath>
#include <iostream>
#include <numeric>
#include <string>
#include <vector>

#include "CalibrateOptions.h"
#include "CalibrationFile.h"
#include "ImageList.h"
#include "InspectConfig.h"
#include "Messages.h"
#include "RunHost.h"
#include "Teaching.h"
#include "TemporaryFolder.h"
#include "TextFormat.h"
#include "vellumor/BlobAnalysis.h"

namespace {

constexpr char kProgram[] = "vellumor-calibrate";
constexpr int kDirections[] = {0, 1};

/* A step that could not be taken: the message, already formatted. */
struct Failure {
    std::string message;
};

const char* AxisName(int direction) { return direction == 0 ? "X" : "Y"; }

/* The images to calibrate on, read as the inspection will read them. */
std::vector<Reference> ReadReferences(BlobAnalysis& analysis, const CalibrateOptions& options) {
    std::vector<ImageEntry> entries;
    std::string problem;
    if (options.listFile) {
        entries = ReadImageList(analysis, *options.listFile, problem);
        if (!problem.empty()) throw Failure{problem};
    } else {
        for (const std::string& image : options.images) entries.push_back({image, image});
    }
    std::vector<Reference> references;
    for (const ImageEntry& entry : entries) {
        cv::Mat grey = ReadImageEntry(entry, problem);
        if (grey.empty()) throw Failure{problem};
        references.push_back({entry.name, entry.path, grey});
    }
    return references;
}

/* The pitch of every reference along an axis (0 where an image shows no repetition). */
std::vector<double> PitchesAlong(ReferenceRuns& runs, const std::vector<Reference>& references, int direction) {
    std::vector<double> pitches;
    for (const Reference& reference : references) pitches.push_back(runs.Pitch(reference, direction));
    return pitches;
}

/* The first reference without a repetition along the axis, or null. */
const Reference* WithoutRepetition(const std::vector<Reference>& references, const std::vector<double>& pitches) {
    for (std::size_t i = 0; i < pitches.size(); ++i) {
        if (pitches[i] <= 0.0) return &references[i];
    }
    return nullptr;
}

/* The given axis, or of the axes along which every image repeats the one with the shorter pitch:
   the pattern repeats more often along it. X when the pitches agree. */
int ScanAxis(ReferenceRuns& runs, const CalibrateOptions& options, const std::vector<Reference>& references) {
    if (options.direction) return *options.direction;
    const Reference* missing[2] = {};
    double pitch[2] = {};
    for (int direction : kDirections) {
        const std::vector<double> pitches = PitchesAlong(runs, references, direction);
        missing[direction] = WithoutRepetition(references, pitches);
        std::vector<std::size_t> outliers;
        pitch[direction] = MedianPitch(pitches, outliers);
    }
    if (missing[0] && missing[1]) {
        throw Failure{Format(Messages::kNoCommonAxis, {missing[0]->name, missing[1]->name})};
    }
    if (missing[0]) return 1;
    if (missing[1]) return 0;
    return pitch[1] < pitch[0] - vellumor::kPitchAgreement ? 1 : 0;
}

/* The given pitch, or the one the images agree on along the axis. */
double PatternPitch(ReferenceRuns& runs, const CalibrateOptions& options, const std::vector<Reference>& references,
                    int direction) {
    if (options.pitch) return *options.pitch;
    const std::vector<double> pitches = PitchesAlong(runs, references, direction);
    if (const Reference* missing = WithoutRepetition(references, pitches)) {
        throw Failure{Format(Messages::kNoRepetition, {missing->name, AxisName(direction)})};
    }
    std::vector<std::size_t> outliers;
    const double median = MedianPitch(pitches, outliers);
    if (!outliers.empty()) {
        std::string list;
        for (std::size_t i : outliers) {
            list += (list.empty() ? "" : ", ") + Format(Messages::kPitchOfImage, {references[i].name, GeneralText(SimplestPitch(pitches[i]))});
        }
        throw Failure{Format(Messages::kPitchesDisagree, {AxisName(direction), GeneralText(SimplestPitch(median)), list})};
    }
    return SimplestPitch(std::accumulate(pitches.begin(), pitches.end(), 0.0) / pitches.size());
}

/* Throws when the pitch compares nothing in one of the images (as vellumor-inspect checks). */
void CheckPitchFits(const std::vector<Reference>& references, int direction, double pitch) {
    for (const Reference& reference : references) {
        const std::string problem =
            PitchFitProblem(pitch, direction, reference.name, reference.grey.cols, reference.grey.rows);
        if (!problem.empty()) throw Failure{problem};
    }
}

/* Throws when a run's analysed image could not be read back. */
template <typename T>
T Checked(const std::optional<T>& value, const Reference& reference, const std::string& folder) {
    if (!value) throw Failure{Format(Messages::kAnalysedImageLost, {reference.name, folder})};
    return *value;
}

/* The lowest clean threshold of the references plus the margin, tried on every reference. */
int CleanThreshold(ReferenceRuns& runs, const CalibrateOptions& options, const std::vector<Reference>& references,
                   int direction, double pitch, const std::string& folder) {
    std::vector<int> lowest;
    for (const Reference& reference : references) {
        const int threshold = Checked(runs.LowestCleanThreshold(reference, direction, pitch), reference, folder);
        if (threshold == kNoThreshold) throw Failure{Format(Messages::kNoCleanThreshold, {reference.name})};
        lowest.push_back(threshold);
    }
    const int highest = *std::max_element(lowest.begin(), lowest.end());
    const int margin = options.margin.value_or(DefaultMargin(lowest));
    if (highest + margin > kNoThreshold - 1) {
        throw Failure{Format(Messages::kMarginTooHigh, {std::to_string(highest), std::to_string(margin)})};
    }
    const int threshold = highest + margin;
    for (const Reference& reference : references) {
        if (!Checked(runs.KeepsNoBlob(reference, direction, pitch, threshold), reference, folder)) {
            throw Failure{Format(Messages::kNotVerified, {std::to_string(threshold), reference.name})};
        }
    }
    return threshold;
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

std::string InspectCommand(const CalibrateOptions& options, const Calibration& calibration) {
    std::string command = "vellumor-inspect --features " + ShellWord(options.featureFile) + " --rule " +
                          ShellWord(options.ruleFile);
    if (options.configFile) return command + " --config " + ShellWord(*options.configFile);
    return command + " --direction " + DirectionName(calibration.direction) + " --pitch " +
           GeneralText(calibration.pitch) + " --threshold " + std::to_string(calibration.threshold);
}

Calibration Calibrate(const CalibrateOptions& options) {
    BlobAnalysis analysis;
    std::string problem;
    ReadFeatureList(options.featureFile, problem);
    if (problem.empty()) problem = RuleFileProblem(options.ruleFile);
    if (!problem.empty()) throw Failure{problem};
    const std::vector<Reference> references = ReadReferences(analysis, options);
    TemporaryFolder scratch("vellumor-calibrate-");
    if (scratch.path().empty()) throw Failure{Format(Messages::kTemporaryDirectory, {"TMPDIR"})};
    analysis.SelectFeature(options.featureFile.c_str());
    analysis.Select(options.ruleFile.c_str());
    ReferenceRuns runs(analysis, scratch.path());

    Calibration calibration;
    calibration.direction = ScanAxis(runs, options, references);
    calibration.pitch = PatternPitch(runs, options, references, calibration.direction);
    CheckPitchFits(references, calibration.direction, calibration.pitch);
    calibration.threshold =
        CleanThreshold(runs, options, references, calibration.direction, calibration.pitch, scratch.path());
    return calibration;
}

int CalibrateHost(const CalibrateOptions& options) {
    Calibration calibration;
    try {
        calibration = Calibrate(options);
    } catch (const Failure& failure) {
        std::cerr << Format(Messages::kErrorPrefix, {kProgram, failure.message}) << '\n';
        return 1;
    }
    if (options.configFile && !WriteCalibrationFile(*options.configFile, calibration)) {
        std::cerr << Format(Messages::kErrorPrefix, {kProgram, Format(Messages::kConfigNotWritten, {*options.configFile})})
                  << '\n';
        return 1;
    }
    std::cout << CalibrationText(calibration) << InspectCommand(options, calibration) << '\n';
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return RunHost(argc, argv, kProgram, Messages::kCalibrateUsage, ParseCalibrateOptions, CalibrateHost);
}
