// cindrel-classify: classifies a feature file with a trained network through
// ADC::BatchSimu; with labels, prints the recognition rate and a confusion matrix.
#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "ArgumentParser.h"
#include "ConfusionMatrix.h"
#include "Reject.h"
#include "FileChecks.h"
#include "Messages.h"
#include "NetworkChecks.h"
#include "RunHost.h"
#include "SampleFileChecks.h"
#include "TextFiles.h"
#include "TextFormat.h"
#include "cindrel/ADC.h"
#include "cindrel/Confidence.h"
#include "cindrel/Limits.h"

namespace {

constexpr char kProgram[] = "cindrel-classify";
constexpr char kResultFile[] = "result.txt";  // BatchSimu writes it into the current directory
constexpr char kWeightKey[] = "NNWeight=";

// An empty classNames means that classes are shown by number, and an absent rejectLevel leaves the
// library's own answers in place.
struct ClassifyOptions {
    bool help = false;
    std::string parameterFile;
    std::string featureFile;
    std::optional<std::string> labelFile;
    std::vector<std::string> classNames;
    std::optional<float> rejectLevel;  // --reject LEVEL
};

// Empty names between commas are kept, so "a,,b" gives three, but a trailing comma adds none. An
// empty text gives no names, which later counts as no --classes at all.
std::vector<std::string> SplitNames(const std::string& text) {
    std::vector<std::string> names;
    std::istringstream in(text);
    std::string name;
    while (std::getline(in, name, ',')) names.push_back(name);
    return names;
}

// The positional arguments are, in order, the parameter file, the feature file and an optional
// label file. Anything that does not fit is thrown as UsageError.
ClassifyOptions ParseOptions(int argc, const char* const* argv) {
    ArgumentParser parser({{"help", false}, {"classes", true}, {"reject", true}});
    parser.Parse(argc, argv);
    ClassifyOptions options;
    options.help = parser.Has("help");
    // Returns before the positionals are checked, so that --help works without any files.
    if (options.help) return options;
    const auto& files = parser.Positionals();
    if (files.size() > 3) throw UsageError(Format(Messages::kTooManyArguments, {files[3]}));
    if (files.size() < 2) throw UsageError(Messages::kClassifyPositionals);
    options.parameterFile = files[0];
    options.featureFile = files[1];
    if (files.size() == 3) options.labelFile = files[2];
    if (auto names = parser.Value("classes")) options.classNames = SplitNames(*names);
    if (auto level = parser.Value("reject")) {
        char* end = nullptr;
        const double value = std::strtod(level->c_str(), &end);
        // Trailing text such as "0.5x" leaves end at the "x" and is refused. The empty text needs
        // its own test, because there end already points at the terminating zero.
        if (level->empty() || *end != '\0' || !cindrel::RejectLevelUsable(value)) {
            throw UsageError(Format(Messages::kBadRejectLevel, {*level}));
        }
        options.rejectLevel = static_cast<float>(value);
    }
    return options;
}

// Goes to standard error, which keeps standard output for the results.
void PrintError(const std::string& message) {
    std::cerr << Format(Messages::kErrorPrefix, {kProgram, message}) << '\n';
}

/* Number of values in the parameter file's NNWeight list; a file made by hand before
   training has none, and the network then classifies nothing sensible. */
std::size_t StoredWeightCount(const std::string& parameterFile) {
    std::vector<std::string> tokens;
    ReadTokens(parameterFile, tokens);
    std::size_t count = 0;
    for (const std::string& token : tokens) {
        // Only a token that starts with the key is a weight list; a token shorter than the key
        // compares unequal.
        if (token.compare(0, sizeof(kWeightKey) - 1, kWeightKey) != 0) continue;
        std::istringstream list(token.substr(sizeof(kWeightKey) - 1));
        std::string value;
        // Starts again for each list found, so if the key occurs more than once the last list
        // decides. Empty items are not counted: "1,,2" holds two values.
        count = 0;
        while (std::getline(list, value, ',')) count += value.empty() ? 0 : 1;
    }
    return count;
}

// Without given names the classes are called "0", "1" and so on, one per network output.
std::vector<std::string> ClassNames(const ClassifyOptions& options, int numOutput) {
    if (!options.classNames.empty()) return options.classNames;
    std::vector<std::string> names;
    for (int k = 0; k < numOutput; ++k) names.push_back(std::to_string(k));
    return names;
}

void PrintPredictedCounts(const std::vector<long>& classes, const std::vector<std::string>& names) {
    std::cout << Messages::kPredictedCounts << '\n';
    // Every class gets a line, even with a count of 0, whereas the line for rejected vectors
    // appears only when there are some.
    for (std::size_t k = 0; k < names.size(); ++k) {
        const auto count = std::count(classes.begin(), classes.end(), static_cast<long>(k));
        std::cout << "  " << names[k] << ": " << count << '\n';
    }
    const auto rejected = std::count(classes.begin(), classes.end(), static_cast<long>(cindrel::kRejectedClass));
    if (rejected > 0) std::cout << "  " << Messages::kUnknownClass << ": " << rejected << '\n';
}

/* With --reject, the classes from the network's outputs, written over result.txt; false with a
   message when the file could not be written. */
bool ApplyReject(ADC& network, const ClassifyOptions& options, std::vector<long>& predicted) {
    // predicted still holds one entry per vector here, so its size is the sample count; it is then
    // replaced by classes of the same number and order.
    predicted = ClassesWithReject(network, predicted.size(), *options.rejectLevel);
    if (!WriteTextFile(kResultFile, ResultText(predicted))) {
        PrintError(Format(Messages::kResultNotWritten, {kResultFile, options.featureFile}));
        return false;
    }
    return true;
}

// Unlike PrintPredictedCounts, this prints its line even when nothing was rejected, together with
// the level used.
void PrintRejected(const std::vector<long>& predicted, float level) {
    const auto rejected = std::count(predicted.begin(), predicted.end(), static_cast<long>(cindrel::kRejectedClass));
    std::cout << Format(Messages::kRejected, {std::to_string(rejected), std::to_string(predicted.size()),
                                              FixedText(level, 2)})
              << '\n';
}

// Checks everything before the batch run, because BatchSimu answers only true or false and could
// not say what was wrong. The checks share one problem text: the first to fill it wins, and the
// later ones are skipped. Returns 0 on success and 1 after a printed message.
int Classify(const ClassifyOptions& options) {
    std::string problem = UnreadableFileProblem(Messages::kWhatParameterFile, options.parameterFile);
    if (!problem.empty()) {
        PrintError(problem);
        return 1;
    }
    ADC network;
    if (!network.LoadNNWeight(options.parameterFile.c_str())) {
        PrintError(ParameterFileRefusal(ADC(), options.parameterFile));
        return 1;
    }
    problem = LayerSizeProblem(options.parameterFile, network.numInput, network.numHidden, network.numOutput);
    const std::size_t weightsNeeded = cindrel::WeightCount(network.numInput, network.numHidden, network.numOutput);
    // The weights are counted only once the layer sizes have passed; the 0 used otherwise is never
    // reported, since problem is already set.
    const std::size_t weightsStored = problem.empty() ? StoredWeightCount(options.parameterFile) : 0;
    // Only too few weights are refused here; a longer list passes.
    if (problem.empty() && weightsStored < weightsNeeded) {
        problem = Format(Messages::kUntrained, {options.parameterFile, std::to_string(weightsStored),
                                                std::to_string(weightsNeeded)});
    }
    if (problem.empty() && !NetworkFinite(network)) {
        problem = Format(Messages::kNetworkNotFinite, {options.parameterFile});
    }
    // The names label both the predicted counts and the rows and columns of the matrix, so there
    // must be exactly one per output.
    if (problem.empty() && !options.classNames.empty() &&
        options.classNames.size() != static_cast<std::size_t>(network.numOutput)) {
        problem = Format(Messages::kClassNamesCount, {std::to_string(options.classNames.size()),
                                                      std::to_string(network.numOutput)});
    }
    // Stays empty when an earlier check failed. The code below dereferences it without a test,
    // relying on problem being set whenever there is no result.
    std::optional<SampleFiles> samples;
    if (problem.empty()) {
        samples = CheckSampleFiles({options.featureFile, Messages::kWhatFeatureFile, options.labelFile,
                                    Messages::kWhatLabelFile},
                                   network.numInput, network.numOutput, problem);
    }
    if (!problem.empty()) {
        PrintError(problem);
        return 1;
    }

    const std::size_t capacity =
        cindrel::RequiredCapacity(samples->valueCount, samples->sampleCount, network.numOutput, network.numHidden);
    // The buffers are sized for this batch before it runs, and && skips the run when the
    // allocation fails. The label file selects the overload that takes labels.
    const bool classified = network.AllocateMemory(static_cast<unsigned>(capacity)) &&
                            (options.labelFile ? network.BatchSimu(options.featureFile.c_str(), options.labelFile->c_str())
                                               : network.BatchSimu(options.featureFile.c_str()));
    if (!classified) {
        // The files and the network were checked above: what is left to fail is writing the classes.
        PrintError(network.capacity > 0 ? Format(Messages::kResultNotWritten, {kResultFile, options.featureFile})
                                        : Format(Messages::kBatchFailed, {options.featureFile}));
        return 1;
    }
    std::vector<long> predicted;
    std::string badToken;
    // The classes come back through the file that BatchSimu wrote. Their number must match the
    // samples, because predicted[i] is later paired with labels[i].
    if (!ReadWholeNumbers(kResultFile, predicted, badToken) || predicted.size() != samples->sampleCount) {
        PrintError(Format(Messages::kResultShort, {kResultFile, std::to_string(predicted.size()),
                                                   std::to_string(samples->sampleCount)}));
        return 1;
    }
    // Has to come before any output: it changes predicted, from which the counts, the rates and
    // the matrix are all made.
    if (options.rejectLevel && !ApplyReject(network, options, predicted)) return 1;
    const std::vector<std::string> names = ClassNames(options, network.numOutput);
    std::cout << Format(Messages::kClassified, {std::to_string(samples->sampleCount), kResultFile}) << '\n';
    PrintPredictedCounts(predicted, names);
    if (options.rejectLevel) PrintRejected(predicted, *options.rejectLevel);
    // Without labels there is nothing to compare with, so the predicted counts are the whole
    // report.
    if (!options.labelFile) return 0;

    // Rejected vectors are entered separately because Add would drop their class as out of range,
    // and they would then be missing from Total. The max below keeps an empty matrix from dividing
    // by zero.
    ConfusionMatrix matrix(names);
    for (std::size_t i = 0; i < predicted.size(); ++i) {
        if (predicted[i] == cindrel::kRejectedClass) {
            matrix.AddRejected(samples->labels[i]);
        } else {
            matrix.Add(samples->labels[i], predicted[i]);
        }
    }
    // Without --reject the rate is the library's; with it, rejected vectors count as not correct.
    const double rate = options.rejectLevel ? static_cast<double>(matrix.Correct()) / std::max<std::size_t>(1, matrix.Total())
                                            : network.GetRecogRate();
    std::cout << Format(Messages::kRecognitionRate, {FixedText(rate, 4), std::to_string(matrix.Correct()),
                                                     std::to_string(matrix.Total())})
              << '\n';
    // Gives a second rate over the answered vectors only. With 100 vectors, 10 of them rejected
    // and 81 correct, the rate above is 0.81 and this one is 81 / 90 = 0.9. When every vector was
    // rejected, 0 is shown instead of dividing by zero.
    if (options.rejectLevel) {
        const auto rejected = std::count(predicted.begin(), predicted.end(), static_cast<long>(cindrel::kRejectedClass));
        const std::size_t accepted = predicted.size() - static_cast<std::size_t>(rejected);
        std::cout << Format(Messages::kRateOfAccepted,
                            {FixedText(accepted > 0 ? static_cast<double>(matrix.Correct()) / accepted : 0.0, 4),
                             std::to_string(matrix.Correct()), std::to_string(accepted)})
                  << '\n';
    }
    std::cout << Messages::kConfusionTitle << '\n';
    matrix.Print(std::cout);
    return 0;
}

}  // namespace

// ParseOptions turns the command line into the ClassifyOptions that Classify takes; both are
// handed to RunHost with the usage text.
int main(int argc, char** argv) {
    return RunHost(argc, argv, kProgram, Messages::kClassifyUsage, ParseOptions, Classify);
}
