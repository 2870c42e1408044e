/*
 * Turns the command line into a CalibrateOptions, converting and checking the values on the way.
 * The parser first separates flags, options with a value and positional arguments; the options are
 * then taken one by one, and the first one found wrong here throws a UsageError. Files are only
 * named at this stage, not opened.
 */
#include "CalibrateOptions.h"

#include "ArgumentParser.h"
#include "CalibrationFile.h"
#include "Messages.h"
#include "TextFormat.h"
#include "vellumor/Limits.h"

CalibrateOptions ParseCalibrateOptions(int argc, const char* const* argv) {
    // The boolean tells the parser whether an option takes a value; help and keep-outliers are
    // plain flags.
    ArgumentParser parser({{"help", false}, {"features", true}, {"rule", true}, {"list", true}, {"direction", true},
                           {"pitch", true}, {"margin", true}, {"config", true}, {"region", true}, {"mask", true},
                           {"keep-outliers", false}, {"compare", true}});
    parser.Parse(argc, argv);
    CalibrateOptions options;
    options.help = parser.Has("help");
    // Returning before the required options are checked lets a help request work on its own.
    if (options.help) return options;

    for (const char* name : {"features", "rule"}) {
        if (!parser.Value(name)) throw UsageError(Format(Messages::kMissingArgument, {std::string("--") + name + " FILE"}));
    }
    options.featureFile = *parser.Value("features");
    options.ruleFile = *parser.Value("rule");
    options.listFile = parser.Value("list");
    options.images = parser.Positionals();
    // Both sides are equal when neither images nor a list are given and also when both are, so
    // exactly one source is accepted.
    if (options.images.empty() == !options.listFile.has_value()) throw UsageError(Messages::kImagesOrList);
    if (auto text = parser.Value("direction")) {
        options.direction = DirectionFromName(*text);
        if (!options.direction) throw UsageError(Format(Messages::kBadNumber, {"--direction", "x or y", *text}));
    }
    if (auto text = parser.Value("pitch")) {
        options.pitch = ParseReal(*text);
        if (!options.pitch || *options.pitch < kMinPitch) {
            throw UsageError(Format(Messages::kBadNumber,
                                    {"--pitch", Format(Messages::kPixelsAtLeast, {GeneralText(kMinPitch)}), *text}));
        }
    }
    if (auto text = parser.Value("margin")) {
        // The range is checked while the number is still a long, before it is narrowed to int.
        const std::optional<long> margin = ParseWholeNumber(*text, 0, vellumor::kMaxThreshold);
        if (!margin) {
            throw UsageError(Format(Messages::kBadNumber,
                                    {"--margin", Format(Messages::kWholeNumberUpTo, {std::to_string(vellumor::kMaxThreshold)}),
                                     *text}));
        }
        options.margin = static_cast<int>(*margin);
    }
    options.configFile = parser.Value("config");
    options.region = parser.Value("region");
    // Besides checking the text, the call fills regionValues.
    if (options.region && !vellumor::ParseRegionText(*options.region, options.regionValues)) {
        throw UsageError(Format(Messages::kBadNumber, {"--region", "X,Y,WIDTH,HEIGHT in whole pixels", *options.region}));
    }
    options.maskFile = parser.Value("mask");
    options.keepOutliers = parser.Has("keep-outliers");
    if (auto text = parser.Value("compare")) {
        if (*text != "auto" && *text != "default") {
            throw UsageError(Format(Messages::kBadNumber, {"--compare", "auto or default", *text}));
        }
        // Without the option the field keeps its initial value.
        options.chooseComparison = *text == "auto";
    }
    return options;
}
