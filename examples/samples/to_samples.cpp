// vellumor-to-samples: joins the CSV output of vellumor-inspect with the ground
// truth and writes the classifier's feature and label files, split by image
// into training, validation and held-out test sets.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <locale>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "ArgumentParser.h"
#include "FileChecks.h"
#include "Messages.h"
#include "RunHost.h"
#include "TextFormat.h"
#include "cindrel/Limits.h"

namespace {

constexpr char kProgram[] = "vellumor-to-samples";
constexpr std::size_t kSplitCycle = 5;        // of every 5 images of a class:
constexpr std::size_t kValidationSlot = 3;    //   the 4th is a validation image,
constexpr std::size_t kTestSlot = 4;          //   the 5th a test image, the others train
const char* const kSplitNames[] = {"train", "valid", "test"};

struct Options {
    bool help = false;
    std::string truthFile;
    std::string outDir;
    std::vector<std::string> csvFiles;
};

/* One analysed image: its kept-blob count and feature values as text. */
struct Measurement {
    std::size_t blobs = 0;
    std::vector<std::string> values;
};

Options ParseOptions(int argc, const char* const* argv) {
    ArgumentParser parser({{"help", false}, {"truth", true}, {"out", true}});
    parser.Parse(argc, argv);
    Options options;
    options.help = parser.Has("help");
    if (options.help) return options;
    if (!parser.Value("truth")) throw UsageError(Format(Messages::kMissingArgument, {"--truth TRUTH"}));
    if (!parser.Value("out")) throw UsageError(Format(Messages::kMissingArgument, {"--out DIR"}));
    if (parser.Positionals().empty()) throw UsageError(Format(Messages::kMissingArgument, {"CSV file"}));
    options.truthFile = *parser.Value("truth");
    options.outDir = *parser.Value("out");
    options.csvFiles = parser.Positionals();
    return options;
}

void PrintError(const std::string& message) {
    std::cerr << Format(Messages::kErrorPrefix, {kProgram, message}) << '\n';
}

/* The fields of one CSV line; quoted fields may hold commas and doubled quotes. */
std::vector<std::string> CsvFields(const std::string& line) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
            fields.back() += '"';
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            fields.emplace_back();
        } else if (c != '\r') {
            fields.back() += c;
        }
    }
    return fields;
}

/* Reads the CSV files into measurements by image name; false with problem set on a bad file. */
bool ReadMeasurements(const std::vector<std::string>& csvFiles, std::map<std::string, Measurement>& measurements,
                      std::vector<std::string>& header, std::string& problem) {
    for (const std::string& file : csvFiles) {
        problem = UnreadableFileProblem(Messages::kWhatCsv, file);
        if (!problem.empty()) return false;
        std::ifstream in(file);
        std::string line;
        std::getline(in, line);
        const std::vector<std::string> fields = CsvFields(line);
        if (fields.size() < 3 || fields[0] != "image" || fields[1] != "blobs") {
            problem = Format(Messages::kCsvHeader, {file});
            return false;
        }
        if (header.empty()) header = fields;
        if (fields != header) {
            problem = Format(Messages::kCsvColumns, {file, csvFiles.front()});
            return false;
        }
        for (std::size_t lineNumber = 2; std::getline(in, line); ++lineNumber) {
            if (line.empty()) continue;
            const std::vector<std::string> row = CsvFields(line);
            const std::optional<long> blobs = row.size() == header.size() ? ParseWholeNumber(row[1], 0, 1L << 30)
                                                                          : std::nullopt;
            if (!blobs) {
                problem = Format(Messages::kCsvRow, {file, std::to_string(lineNumber), line});
                return false;
            }
            measurements[row[0]] = {static_cast<std::size_t>(*blobs), {row.begin() + 2, row.end()}};
        }
    }
    return true;
}

/* Reads "image class ..." lines (# starts a comment); false with problem set on a bad line. */
bool ReadTruth(const std::string& file, std::map<std::string, long>& classes, std::string& problem) {
    problem = UnreadableFileProblem(Messages::kWhatTruth, file);
    if (!problem.empty()) return false;
    std::ifstream in(file);
    std::string line;
    for (std::size_t lineNumber = 1; std::getline(in, line); ++lineNumber) {
        std::istringstream fields(line);
        fields.imbue(std::locale::classic());
        std::string name;
        std::string classText;
        if (!(fields >> name) || name[0] == '#') continue;
        const std::optional<long> label = fields >> classText ? ParseWholeNumber(classText, 0, cindrel::kMaxUnits - 1) : std::nullopt;
        if (!label) {
            problem = Format(Messages::kTruthLine, {file, std::to_string(lineNumber)});
            return false;
        }
        classes[name] = *label;
    }
    return true;
}

/* 0 train, 1 valid, 2 test for the position of an image among its class in name order. */
std::size_t SplitOf(std::size_t positionInClass) {
    const std::size_t slot = positionInClass % kSplitCycle;
    return slot == kTestSlot ? 2 : slot == kValidationSlot ? 1 : 0;
}

int WriteSamples(const Options& options) {
    std::map<std::string, Measurement> measurements;
    std::vector<std::string> header;
    std::map<std::string, long> truth;
    std::string problem;
    if (!ReadMeasurements(options.csvFiles, measurements, header, problem) ||
        !ReadTruth(options.truthFile, truth, problem)) {
        PrintError(problem);
        return 1;
    }
    problem = OutputDirectoryProblem(options.outDir);
    if (!problem.empty()) {
        PrintError(Format(Messages::kFileProblem, {Messages::kWhatSaveDir, options.outDir, problem}));
        return 1;
    }
    // Images by class in name order (std::map keeps names sorted), then split by position.
    std::map<long, std::vector<std::string>> byClass;
    for (const auto& [name, measurement] : measurements) {
        if (truth.count(name) == 0) {
            std::cerr << Format(Messages::kWarningPrefix, {kProgram, Format(Messages::kNoTruth, {name})}) << '\n';
            continue;
        }
        byClass[truth[name]].push_back(name);
    }
    namespace fs = std::filesystem;
    std::size_t analysed = 0;
    std::size_t skipped = 0;
    for (std::size_t split = 0; split < 3; ++split) {
        const fs::path base = fs::path(options.outDir) / kSplitNames[split];
        std::ofstream features(base.string() + "_features.txt");
        std::ofstream labels(base.string() + "_labels.txt");
        std::ofstream images(base.string() + "_images.txt");
        std::size_t written = 0;
        for (const auto& [label, names] : byClass) {
            for (std::size_t i = 0; i < names.size(); ++i) {
                if (SplitOf(i) != split) continue;
                ++analysed;
                const Measurement& measurement = measurements[names[i]];
                if (measurement.blobs == 0) {
                    ++skipped;
                    continue;
                }
                for (std::size_t v = 0; v < measurement.values.size(); ++v) {
                    features << (v == 0 ? "" : " ") << measurement.values[v];
                }
                features << '\n';
                labels << label << '\n';
                images << names[i] << '\n';
                ++written;
            }
        }
        if (!features || !labels || !images) {
            PrintError(Format(Messages::kFileProblem, {Messages::kWhatSaveDir, options.outDir, Messages::kCannotWrite}));
            return 1;
        }
        std::cout << Format(Messages::kSplitWritten, {kSplitNames[split], std::to_string(written),
                                                      base.string() + "_features.txt"}) << '\n';
    }
    std::cout << Format(Messages::kSkippedNoBlob, {std::to_string(skipped), std::to_string(analysed)}) << '\n';
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return RunHost(argc, argv, kProgram, Messages::kToSamplesUsage, ParseOptions, WriteSamples);
}
