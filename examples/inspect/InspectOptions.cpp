/*
 * Turns the command line into one set of options, fills its gaps from a calibration file, and
 * derives the comparison settings and the settings line of the CSV from the result. Parsing comes
 * first and throws UsageError at the first contradiction; where a calibration file is named it may
 * leave gaps, such as a pitch of 0. ApplyCalibrationFile then closes them and reports a bad file
 * through its returned text. ComparisonOf and SettingsRecord read the options as they stand, so
 * they reflect the calibration only when called after that step.
 */
#include "InspectOptions.h"

#include <algorithm>
#include <iterator>

#include "ArgumentParser.h"
#include "CalibrationFile.h"
#include "Messages.h"
#include "TextFormat.h"
#include "vellumor/BlobStream.h"
#include "vellumor/Limits.h"
#include "vellumor/Pitch.h"

namespace {

constexpr long kMaxJobs = 1024;

std::string Required(const ArgumentParser& parser, const char* name, const char* shown) {
    // The option is looked up by its bare name, while shown is the form with dashes and operand
    // that the user sees in the message.
    const std::optional<std::string> value = parser.Value(name);
    if (!value) throw UsageError(Format(Messages::kMissingArgument, {shown}));
    return *value;
}

/* --group, --verdict, --summary, --network, --classes and --reject. */
void ParseDefectOptions(const ArgumentParser& parser, InspectOptions& options) {
    if (auto text = parser.Value("group")) {
        const std::optional<double> distance = ParseReal(*text);
        // Written as a negated comparison so that a NaN, which compares false with everything, is
        // refused as well.
        if (!distance || !(*distance >= 0.0)) {
            throw UsageError(Format(Messages::kBadNumber, {"--group", "a distance in pixels of at least 0", *text}));
        }
        options.groupDistance = *distance;
    }
    // A distance of 0 means no grouping and is accepted together with --first-blob.
    if (options.groupDistance > 0.0 && options.firstBlob) throw UsageError(Messages::kGroupWithFirstBlob);
    options.verdictFile = parser.Value("verdict");
    if (auto summary = parser.Value("summary")) {
        if (!options.verdictFile) throw UsageError(Messages::kSummaryWithoutVerdict);
        options.summaryFile = *summary;
    }
    options.networkFile = parser.Value("network");
    if (auto names = parser.Value("classes")) {
        std::string name;
        // The added comma closes the last name: "a,b" is walked as "a,b," and gives a and b. Empty
        // names are kept, so "a,,b" gives three.
        for (char c : *names + ",") {
            if (c != ',') {
                name += c;
                continue;
            }
            options.classNames.push_back(name);
            name.clear();
        }
    }
    // Has is asked here because rejectLevel is not set yet; a --reject without a network is
    // refused before its number is looked at.
    if ((!options.classNames.empty() || parser.Has("reject")) && !options.networkFile) {
        throw UsageError(Messages::kClassesWithoutNetwork);
    }
    if (auto level = parser.Value("reject")) {
        const std::optional<double> value = ParseReal(*level);
        // Both ends are allowed, 0 and 1; a NaN fails the comparison and is refused.
        if (!value || !(*value >= 0.0 && *value <= 1.0)) throw UsageError(Format(Messages::kBadRejectLevel, {*level}));
        options.rejectLevel = static_cast<float>(*value);
    }
    if ((options.verdictFile || options.networkFile) && options.firstBlob) throw UsageError(Messages::kGroupWithFirstBlob);
}

}  // namespace

InspectOptions ParseInspectOptions(int argc, const char* const* argv) {
    // Names marked true are read through Value below, those marked false only through Has. A new
    // option needs its entry here as well as the code that reads it.
    ArgumentParser parser({{"help", false}, {"jobs", true}, {"features", true}, {"rule", true}, {"list", true},
                           {"direction", true}, {"pitch", true}, {"no-compare", false},
                           {"threshold", true}, {"csv", false}, {"first-blob", false}, {"save", true}, {"overlay", true},
                           {"config", true}, {"group", true}, {"verdict", true}, {"summary", true},
                           {"network", true}, {"classes", true}, {"reject", true}, {"stream", false}, {"raw-width", true},
                           {"auto-threshold", false}, {"region", true}, {"mask", true}});
    parser.Parse(argc, argv);
    InspectOptions options;
    options.help = parser.Has("help");
    // Help returns before anything is required, so it works without the other options; the
    // remaining fields keep their defaults.
    if (options.help) return options;

    options.featureFile = Required(parser, "features", "--features FILE");
    options.ruleFile = Required(parser, "rule", "--rule FILE");
    options.listFile = parser.Value("list");
    options.images = parser.Positionals();
    if (auto text = parser.Value("raw-width")) {
        const std::optional<long> width = ParseWholeNumber(*text, 1, BlobStream::kMaxWidth);
        if (!width) {
            throw UsageError(Format(Messages::kBadNumber,
                                    {"--raw-width", "a whole number 1.." + std::to_string(BlobStream::kMaxWidth), *text}));
        }
        options.rawWidth = static_cast<int>(*width);
    }
    // A raw width implies streaming even without --stream.
    options.stream = parser.Has("stream") || options.rawWidth.has_value();
    if (options.rawWidth && (!options.images.empty() || options.listFile)) throw UsageError(Messages::kRawWidthWithImage);
    // The two sides are equal when there is neither an image nor a list, and also when there are
    // both; exactly one source gets past this test.
    if (!options.rawWidth && options.images.empty() == !options.listFile.has_value()) {
        throw UsageError(Messages::kImageOrList);
    }
    // Raw lines have no image name, so the demand for exactly one named image applies to the other
    // streams.
    if (options.stream && !options.rawWidth && (options.listFile || options.images.size() != 1)) {
        throw UsageError(Messages::kStreamOneImage);
    }

    options.compare = !parser.Has("no-compare");
    // Pitch, direction and calibration file all serve the comparison, so they are refused without
    // it and not silently ignored.
    if (!options.compare && (parser.Has("pitch") || parser.Has("direction"))) {
        throw UsageError(Messages::kPitchWithNoCompare);
    }
    options.configFile = parser.Value("config");
    if (!options.compare && options.configFile) throw UsageError(Messages::kConfigWithNoCompare);
    options.directionGiven = parser.Has("direction");
    options.pitchGiven = parser.Has("pitch");
    if (auto direction = parser.Value("direction")) {
        if (*direction != "x" && *direction != "y") {
            throw UsageError(Format(Messages::kBadNumber, {"--direction", "x or y", *direction}));
        }
        options.direction = *direction == "x" ? 0 : 1;
    }
    // The pitch may be left out only when a calibration file is named; options.pitch then stays 0
    // until ApplyCalibrationFile sets it. A pitch given beside the file is still checked here.
    if (options.compare && !(options.configFile && !options.pitchGiven)) {
        if (!parser.Has("pitch")) throw UsageError(Messages::kPitchOrNoCompare);
        const std::string text = *parser.Value("pitch");
        const std::optional<double> pitch = ParseReal(text);
        if (!pitch || *pitch < kMinPitch) {
            throw UsageError(Format(Messages::kBadNumber,
                                    {"--pitch", Format(Messages::kPixelsAtLeast, {GeneralText(kMinPitch)}), text}));
        }
        options.pitch = *pitch;
    }
    if (auto text = parser.Value("threshold")) {
        const std::optional<long> threshold = ParseWholeNumber(*text, 0, vellumor::kMaxThreshold);
        if (!threshold) {
            throw UsageError(Format(Messages::kBadNumber,
                                    {"--threshold", Format(Messages::kWholeNumberUpTo, {std::to_string(vellumor::kMaxThreshold)}),
                                     *text}));
        }
        options.fixedThreshold = static_cast<int>(*threshold);
    }
    // The automatic threshold is never taken silently: it fails on textured parts.
    options.autoThreshold = parser.Has("auto-threshold");
    if (options.autoThreshold && options.fixedThreshold) throw UsageError(Messages::kThresholdTwice);
    options.region = parser.Value("region");
    // The numbers go to regionValues while the text stays in region for the settings record, so
    // the two must change together.
    if (options.region && !vellumor::ParseRegionText(*options.region, options.regionValues)) {
        throw UsageError(Format(Messages::kBadNumber, {"--region", "X,Y,WIDTH,HEIGHT in whole pixels", *options.region}));
    }
    options.maskFile = parser.Value("mask");
    options.csv = parser.Has("csv");
    options.firstBlob = parser.Has("first-blob");
    options.saveDir = parser.Value("save");
    options.overlayDir = parser.Value("overlay");
    if (auto text = parser.Value("jobs")) {
        // The default of 0, one thread per core, cannot be typed: the option accepts 1 to 1024.
        const std::optional<long> jobs = ParseWholeNumber(*text, 1, kMaxJobs);
        if (!jobs) {
            throw UsageError(Format(Messages::kBadNumber, {"--jobs", "a whole number 1.." + std::to_string(kMaxJobs), *text}));
        }
        options.jobs = static_cast<std::size_t>(*jobs);
    }
    // Has to follow the assignment of firstBlob above, which the checks in there read.
    ParseDefectOptions(parser, options);
    if (options.stream) {
        for (const char* option : {"save", "overlay", "first-blob", "jobs", "group", "verdict", "summary", "network",
                                   "classes", "reject", "auto-threshold", "region", "mask"}) {
            // Has sees an option even when its value equals the default, so --group 0 is refused
            // here too.
            if (parser.Has(option)) throw UsageError(Format(Messages::kNotWithStream, {option}));
        }
        // A stream needs its threshold from the command line or from a calibration file; the
        // automatic one was ruled out just above.
        if (!options.fixedThreshold && !options.configFile) throw UsageError(Messages::kStreamThreshold);
    }
    // One of three sources must be named: a number, --auto-threshold or a calibration file.
    if (!options.autoThreshold && !options.fixedThreshold && !options.configFile) {
        throw UsageError(Messages::kThresholdChoice);
    }
    return options;
}

std::string SettingsRecord(const InspectOptions& options) {
    const std::string none = Messages::kNoSetting;
    // Without a comparison, direction and pitch are shown as not set, since their fields hold mere
    // defaults then. A missing fixed threshold is written as automatic.
    return Format(Messages::kSettingsRecord,
                  {VELLUMOR_HOST_VERSION, options.compare ? DirectionName(options.direction) : none,
                   options.compare ? GeneralText(options.pitch) : none,
                   options.fixedThreshold ? std::to_string(*options.fixedThreshold) : Messages::kAutomatic,
                   options.region.value_or(none), options.maskFile.value_or(none), options.featureFile,
                   options.ruleFile}) +
           "\n";
}

std::string ApplyCalibrationFile(InspectOptions& options) {
    if (!options.configFile) return "";
    std::string problem;
    const std::optional<vellumor::CalibrationSettings> calibration = ReadCalibrationFile(*options.configFile, problem);
    if (!calibration) return problem;
    // Each value is taken on its own. With --pitch 12.5 and a file that says direction 1 and pitch
    // 20, the run uses direction 1 and pitch 12.5.
    if (!options.directionGiven) options.direction = calibration->direction;
    if (!options.pitchGiven) options.pitch = calibration->pitch;
    // An explicit --auto-threshold also counts as a choice and keeps the file's number out.
    if (!options.fixedThreshold && !options.autoThreshold) options.fixedThreshold = calibration->threshold;
    if (!options.region && calibration->hasRegion) {
        options.region = vellumor::RegionText(calibration->region);
        // Text and numbers are set as a pair, as the parser does for --region.
        std::copy(std::begin(calibration->region), std::end(calibration->region), options.regionValues);
    }
    if (!options.maskFile && !calibration->mask.empty()) options.maskFile = calibration->mask;
    // The comparison was taught with the file's pitch along its axis; another one given on the
    // command line compares as Run does by default.
    if (!options.directionGiven && !options.pitchGiven) options.comparison = calibration->comparison;
    return "";
}

vellumor::ComparisonSettings ComparisonOf(const InspectOptions& options) {
    vellumor::ComparisonSettings settings = options.comparison;
    // Settings that count as the default are replaced by fresh ones, so nothing but direction and
    // pitch is carried over. Other settings keep their remaining fields, while direction and pitch
    // are overwritten in both cases.
    if (vellumor::IsDefaultComparison(settings)) settings = vellumor::ComparisonSettings{};
    settings.direction = options.direction;
    settings.pitch = options.pitch;
    return settings;
}
