// cindrel-train: trains the network of a parameter file with ADC::Train and
// reports the outcome; optionally draws the error curves as a picture.
#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>

#include "ArgumentParser.h"
#include "CurvePlot.h"
#include "FileChecks.h"
#include "MatlabCurves.h"
#include "Messages.h"
#include "NetworkChecks.h"
#include "RunHost.h"
#include "SampleFileChecks.h"
#include "TextFormat.h"
#include "cindrel/ADC.h"
#include "cindrel/Limits.h"

namespace {

constexpr char kProgram[] = "cindrel-train";
constexpr unsigned kDefaultSeed = 1;
constexpr std::size_t kMinTrainingSamples = 10;  // the bounds are taken at the 10 % and 90 % positions
// Both names are relative, so ReportCurves looks for the scripts in the working directory.
constexpr char kTrainingScript[] = "train.m";
constexpr char kValidationScript[] = "train2.m";

// ParseOptions fills validFeatures and validLabels together or leaves both empty. Later code
// relies on this: it tests only validFeatures before it dereferences either.
struct TrainOptions {
    bool help = false;
    std::string parameterFile;
    std::string trainFeatures;
    std::string trainLabels;
    std::optional<std::string> validFeatures;
    std::optional<std::string> validLabels;
    unsigned seed = kDefaultSeed;
    std::optional<std::string> plotFile;
};

// Turns the command line into options and throws UsageError for bad input. With --help it returns
// before the files are counted, so help needs no file names, and the other fields keep their
// defaults.
TrainOptions ParseOptions(int argc, const char* const* argv) {
    ArgumentParser parser({{"help", false}, {"seed", true}, {"plot", true}});
    parser.Parse(argc, argv);
    TrainOptions options;
    options.help = parser.Has("help");
    if (options.help) return options;
    const auto& files = parser.Positionals();
    // Three files mean training only, five add the validation pair. Four files get the general
    // message, while six or more get one that quotes the sixth, files[5], as the first surplus
    // argument.
    if (files.size() != 3 && files.size() != 5) {
        if (files.size() > 5) throw UsageError(Format(Messages::kTooManyArguments, {files[5]}));
        throw UsageError(Messages::kTrainPositionals);
    }
    options.parameterFile = files[0];
    options.trainFeatures = files[1];
    options.trainLabels = files[2];
    if (files.size() == 5) {
        options.validFeatures = files[3];
        options.validLabels = files[4];
    }
    if (auto text = parser.Value("seed")) {
        const auto seed = ParseWholeNumber(*text, 0, 4294967295L);
        if (!seed) throw UsageError(Format(Messages::kBadNumber, {"--seed", "a whole number 0..4294967295", *text}));
        // The range check above keeps the value within 32 bits, so the cast loses nothing where
        // unsigned has that width.
        options.seed = static_cast<unsigned>(*seed);
    }
    options.plotFile = parser.Value("plot");
    return options;
}

// Goes to the error stream, so the results printed on standard output stay free of messages.
void PrintError(const std::string& message) {
    std::cerr << Format(Messages::kErrorPrefix, {kProgram, message}) << '\n';
}

const char* ResultMeaning(int code) {
    // The library gives null for a code it does not know; the fallback text keeps a null pointer
    // out of Format.
    const char* meaning = cindrel::TrainResultMeaning(code);
    return meaning != nullptr ? meaning : Messages::kTrainUnknownCode;
}

/* Checks everything Train would otherwise trust; returns the sample counts or sets problem. */
std::optional<std::pair<std::size_t, std::size_t>> CheckInputs(const TrainOptions& options, const ADC& network,
                                                               std::string& problem) {
    // Layer sizes come first because the sample checks and the capacity calculation below use
    // them. An empty string means no problem.
    problem = LayerSizeProblem(options.parameterFile, network.numInput, network.numHidden, network.numOutput);
    if (!problem.empty()) return std::nullopt;
    // This must come before the validation files are dereferenced further down; without it, early
    // stopping with only three files would read an empty optional.
    if (network.earlyStopFlag && !options.validFeatures) {
        problem = Format(Messages::kValidationNeeded, {options.parameterFile});
        return std::nullopt;
    }
    // The picture is drawn from the curve scripts, so a plot request without them is refused here
    // rather than after a whole training run.
    if (options.plotFile && !network.generateMatlabMFile) {
        problem = Format(Messages::kPlotNeedsCurves, {options.parameterFile});
        return std::nullopt;
    }
    const auto training = CheckSampleFiles({options.trainFeatures, Messages::kWhatTrainFeatures, options.trainLabels,
                                            Messages::kWhatTrainLabels},
                                           network.numInput, network.numOutput, problem);
    if (!training) return std::nullopt;
    if (training->sampleCount < kMinTrainingSamples) {
        problem = Format(Messages::kTooFewSamples, {Messages::kWhatTrainFeatures, options.trainFeatures,
                                                    std::to_string(training->sampleCount),
                                                    std::to_string(kMinTrainingSamples)});
        return std::nullopt;
    }
    std::size_t validSamples = 0;
    std::size_t needed =
        cindrel::RequiredCapacity(training->valueCount, training->sampleCount, network.numOutput, network.numHidden);
    // Validation files count only with early stopping. Otherwise they are not checked even when
    // given, and the validation count stays 0.
    if (network.earlyStopFlag) {
        const auto validation = CheckSampleFiles({*options.validFeatures, Messages::kWhatValidFeatures,
                                                  options.validLabels, Messages::kWhatValidLabels},
                                                 network.numInput, network.numOutput, problem);
        if (!validation) return std::nullopt;
        validSamples = validation->sampleCount;
        // One limit, maxTrainInputNo, has to cover both sets, so the larger need decides: if
        // training needs 900 and validation 1200, needed becomes 1200.
        needed = std::max(needed, cindrel::RequiredCapacity(validation->valueCount, validation->sampleCount,
                                                            network.numOutput, network.numHidden));
    }
    // The negative test has to come first: cast to size_t, -1 would become a huge number and pass
    // as ample capacity.
    if (network.maxTrainInputNo < 0 || static_cast<std::size_t>(network.maxTrainInputNo) < needed) {
        problem = Format(Messages::kCapacityTooSmall, {options.parameterFile, std::to_string(network.maxTrainInputNo),
                                                       std::to_string(needed)});
        return std::nullopt;
    }
    return std::make_pair(training->sampleCount, validSamples);
}

// Runs after a successful training. Problems here are printed but not returned, so a failed plot
// leaves the exit status at 0.
void ReportCurves(const TrainOptions& options) {
    std::cout << Format(Messages::kCurvesWritten, {kTrainingScript, kValidationScript}) << '\n';
    const auto training = ReadMatlabCurve(kTrainingScript);
    const auto validation = ReadMatlabCurve(kValidationScript);
    if (validation && validation->bestEpoch && !validation->values.empty()) {
        std::cout << Format(Messages::kBestEpoch, {std::to_string(*validation->bestEpoch)}) << '\n';
    }
    if (!options.plotFile) return;
    // The training curve is required for a plot, while a missing validation script only means an
    // empty second curve and no best epoch.
    if (!training || training->values.empty()) {
        PrintError(Format(Messages::kPlotNoCurve, {kTrainingScript}));
        return;
    }
    const std::vector<double> validValues = validation ? validation->values : std::vector<double>();
    if (PlotErrorCurves(training->values, validValues, validation ? validation->bestEpoch : std::nullopt,
                        *options.plotFile)) {
        std::cout << Format(Messages::kPlotWritten, {*options.plotFile}) << '\n';
    } else {
        PrintError(Format(Messages::kFileProblem, {"plot", *options.plotFile, Messages::kCannotWrite}));
    }
}

// Checks everything on a probe object first, then trains a second one. Returns 1 after printing an
// error for any refusal or failed training, and 0 once the network is trained.
int TrainNetwork(const TrainOptions& options) {
    std::string problem = UnreadableFileProblem(Messages::kWhatParameterFile, options.parameterFile);
    if (!problem.empty()) {
        PrintError(problem);
        return 1;
    }
    // A first object reads the configuration so the host can check the files against it. The
    // file is readable, so the library names what it refused.
    ADC probe;
    if (!probe.LoadNNWeight(options.parameterFile.c_str())) {
        PrintError(ParameterFileRefusal(ADC(), options.parameterFile));
        return 1;
    }
    const auto samples = CheckInputs(options, probe, problem);
    if (!samples) {
        PrintError(problem);
        return 1;
    }
    // Surplus validation files are no error: the user is warned and training goes on without them.
    if (!probe.earlyStopFlag && options.validFeatures) {
        std::cerr << Format(Messages::kWarningPrefix,
                            {kProgram, Format(Messages::kValidationUnused, {options.parameterFile})}) << '\n';
    }

    // Seeding comes after the probe and right before the second object, so rand() draws made from
    // here on start at the seed, whatever the probe did.
    std::srand(options.seed);
    ADC network;
    // CheckInputs has already refused early stopping without validation files, so the dereference
    // finds a value. The strings are named locals because the c_str() pointers must stay valid
    // throughout Train.
    const std::string validFeatures = probe.earlyStopFlag ? *options.validFeatures : "";
    const std::string validLabels = probe.earlyStopFlag ? *options.validLabels : "";
    const int code = network.Train(options.trainFeatures.c_str(), options.trainLabels.c_str(), validFeatures.c_str(),
                                   validLabels.c_str(), options.parameterFile.c_str());
    const std::string result = Format(Messages::kTrainResult, {std::to_string(code), ResultMeaning(code)});
    // Handled before the general failure test, which would also catch this code but give only its
    // general meaning. The choice narrows down: if the whole network is finite, the writing
    // failed; if not, the weights are tested, and when they are finite the bounds are to blame.
    if (code == cindrel::kParameterFileRefused) {
        // The file was read before; training ran and its network was not written back.
        const char* why = NetworkFinite(network)             ? Messages::kTrainNotWritten
                          : !cindrel::WeightsFinite(network) ? Messages::kTrainNotFinite
                                                             : Messages::kTrainBoundsNotFinite;
        PrintError(Format(Messages::kTrainResult, {std::to_string(code), Format(why, {options.parameterFile})}));
        return 1;
    }
    if (code != cindrel::kTrained) {
        PrintError(result);
        return 1;
    }
    // The second sample count is 0 without early stopping, even if validation files were named.
    std::cout << result << '\n'
              << Format(Messages::kTrainSummary, {std::to_string(samples->first), std::to_string(samples->second),
                                                  std::to_string(network.epochsRun), FixedText(network.finalMse, 6)})
              << '\n'
              << Format(Messages::kNetworkWritten, {options.parameterFile}) << '\n';
    if (network.generateMatlabMFile) ReportCurves(options);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // ParseOptions and TrainNetwork are handed over as callbacks. The first produces the
    // TrainOptions that the second takes, so their signatures have to change together.
    return RunHost(argc, argv, kProgram, Messages::kTrainUsage, ParseOptions, TrainNetwork);
}
