// vellumor-to-samples: joins the CSV output of vellumor-inspect with the ground
// truth and writes the classifier's feature and label files, split by image
// into training, validation and held-out test sets. From a CSV with one row per
// kept blob it matches the blobs to the truth defects by their boxes: one sample
// per found defect, and the found, missed and false detections are counted.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ArgumentParser.h"
#include "DefectTruth.h"
#include "FileChecks.h"
#include "InspectCsv.h"
#include "Messages.h"
#include "RunHost.h"
#include "TextFiles.h"
#include "TextFormat.h"

namespace {

constexpr char kProgram[] = "vellumor-to-samples";
constexpr std::size_t kSplitCycle = 5;        // of every 5 images of a class:
constexpr std::size_t kValidationSlot = 3;    //   the 4th is a validation image,
constexpr std::size_t kTestSlot = 4;          //   the 5th a test image, the others train
const char* const kSplitNames[] = {"train", "valid", "test"};
constexpr char kDetectionsFile[] = "detections.txt";
constexpr char kFalseFeaturesFile[] = "false_features.txt";  // the features of the false detections
constexpr long kMaxCoordinate = 1L << 30;

struct Options {
    bool help = false;
    std::string truthFile;
    std::string outDir;
    std::vector<std::string> csvFiles;
};

/* One sample: a label, its feature values as text and the line of the _images file. */
struct Sample {
    long label;
    std::vector<std::string> values;
    std::string source;
};

/* What the matching found over all images. */
struct DetectionCounts {
    std::size_t defects = 0, found = 0, missed = 0;
    std::size_t blobs = 0, falseDetections = 0, pieces = 0;
    std::string falseFeatures;  // one line of sample features per false detection, in image order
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

/* 0 train, 1 valid, 2 test for the position of an image among its class in name order. */
std::size_t SplitOf(std::size_t positionInClass) {
    const std::size_t slot = positionInClass % kSplitCycle;
    return slot == kTestSlot ? 2 : slot == kValidationSlot ? 1 : 0;
}

/* Where the box columns stand among the features, and which columns are features. */
struct Columns {
    std::vector<std::size_t> box;       // xMin, yMin, xMax, yMax
    std::vector<std::size_t> features;  // the others
};

std::optional<Columns> BoxColumns(const std::vector<std::string>& features) {
    Columns columns;
    for (const char* name : InspectCsvLayout::kBoxFeatures) {
        const auto at = std::find(features.begin(), features.end(), name);
        if (at == features.end()) return std::nullopt;
        columns.box.push_back(static_cast<std::size_t>(at - features.begin()));
    }
    for (std::size_t c = 0; c < features.size(); ++c) {
        if (std::find(columns.box.begin(), columns.box.end(), c) == columns.box.end()) columns.features.push_back(c);
    }
    return columns;
}

std::optional<PixelBox> BlobBox(const std::vector<std::string>& values, const Columns& columns) {
    long corner[4];
    for (std::size_t i = 0; i < 4; ++i) {
        const std::optional<long> v = ParseWholeNumber(values[columns.box[i]], 0, kMaxCoordinate);
        if (!v) return std::nullopt;
        corner[i] = *v;
    }
    return PixelBox{corner[0], corner[1], corner[2], corner[3]};
}

std::string BoxText(const PixelBox& box) {
    return std::to_string(box.xMin) + " " + std::to_string(box.yMin) + " " + std::to_string(box.xMax - box.xMin + 1) +
           " " + std::to_string(box.yMax - box.yMin + 1);
}

/* The samples of one image from a per-blob CSV, and its lines of the detections file;
   false with problem set when a blob's box is not readable. */
bool MatchImage(const std::string& name, const CsvImage& image, const std::vector<TruthDefect>& defects,
                const Columns& columns, std::vector<Sample>& samples, DetectionCounts& counts,
                std::ostream& detections, std::string& problem) {
    std::vector<PixelBox> boxes;
    for (std::size_t b = 0; b < image.blobs.size(); ++b) {
        const std::optional<PixelBox> box = BlobBox(image.blobs[b], columns);
        if (!box) {
            problem = Format(Messages::kCsvBlobBox, {name, std::to_string(b + 1)});
            return false;
        }
        boxes.push_back(*box);
    }
    const BlobMatch match = MatchBlobs(defects, boxes);
    for (std::size_t d = 0; d < defects.size(); ++d) {
        const long blob = match.sampleOfDefect[d];
        const std::string defect = name + " " + std::to_string(d + 1) + " " + std::to_string(defects[d].label);
        if (blob < 0) {
            detections << "missed " << defect << " - " << (defects[d].box ? BoxText(*defects[d].box) : "- - - -") << '\n';
            ++counts.missed;
            continue;
        }
        Sample sample{defects[d].label, {}, name + " " + std::to_string(blob + 1)};
        for (std::size_t c : columns.features) sample.values.push_back(image.blobs[blob][c]);
        samples.push_back(std::move(sample));
        detections << "found " << defect << " " << blob + 1 << " " << BoxText(boxes[blob]) << '\n';
        ++counts.found;
    }
    for (std::size_t b = 0; b < boxes.size(); ++b) {
        const long defect = match.defectOfBlob[b];
        if (defect >= 0 && match.sampleOfDefect[defect] == static_cast<long>(b)) continue;
        const bool piece = defect >= 0;
        detections << (piece ? "piece " : "false ") << name << " " << (piece ? std::to_string(defect + 1) : "-") << " "
                   << (piece ? std::to_string(defects[defect].label) : "-") << " " << b + 1 << " " << BoxText(boxes[b])
                   << '\n';
        ++(piece ? counts.pieces : counts.falseDetections);
        if (!piece) {
            for (std::size_t i = 0; i < columns.features.size(); ++i) {
                counts.falseFeatures += (i == 0 ? "" : " ") + image.blobs[b][columns.features[i]];
            }
            counts.falseFeatures += '\n';
        }
    }
    counts.defects += defects.size();
    counts.blobs += boxes.size();
    return true;
}

/* The samples of each image, in the split order of the images. */
struct ImageSamples {
    std::map<long, std::vector<std::string>> imagesByClass;  // by the class of the first defect, names sorted
    std::map<std::string, std::vector<Sample>> samples;      // by image
};

/* Builds the samples of every image that has ground truth; false with problem set. */
bool CollectSamples(const InspectCsv& csv, const Truth& truth, const std::string& detectionsPath, ImageSamples& out,
                    DetectionCounts& counts, std::size_t& skipped, std::string& problem) {
    std::optional<Columns> columns;
    std::ofstream detections;
    if (csv.layout != RowLayout::FirstBlob) {
        columns = BoxColumns(csv.features);
        if (!columns) {
            problem = Format(Messages::kCsvNoBoxes, {});
            return false;
        }
        detections.open(detectionsPath);
        detections << "# result image defect class blob box_x box_y box_width box_height\n";
    }
    for (const auto& [name, image] : csv.images) {
        const auto known = truth.find(name);
        if (known == truth.end()) {
            std::cerr << Format(Messages::kWarningPrefix, {kProgram, Format(Messages::kNoTruth, {name})}) << '\n';
            continue;
        }
        out.imagesByClass[known->second.front().label].push_back(name);
        std::vector<Sample>& samples = out.samples[name];
        if (columns) {
            if (!MatchImage(name, image, known->second, *columns, samples, counts, detections, problem)) return false;
        } else if (image.keptBlobs == 0) {
            ++skipped;
        } else {
            samples.push_back({known->second.front().label, image.blobs.front(), name});
        }
    }
    if (columns) detections.close();  // flushes: a write the disk refused shows here
    if (columns && !detections) {
        problem = Format(Messages::kFileProblem, {Messages::kWhatDetections, detectionsPath, Messages::kCannotWrite});
        return false;
    }
    return true;
}

/* Writes the three splits; false with problem set when a file cannot be written. */
bool WriteSplits(const Options& options, const ImageSamples& all, std::size_t& analysed, std::string& problem) {
    namespace fs = std::filesystem;
    for (std::size_t split = 0; split < 3; ++split) {
        const fs::path base = fs::path(options.outDir) / kSplitNames[split];
        std::string features;
        std::string labels;
        std::string images;
        std::size_t written = 0;
        for (const auto& [label, names] : all.imagesByClass) {
            for (std::size_t i = 0; i < names.size(); ++i) {
                if (SplitOf(i) != split) continue;
                ++analysed;
                for (const Sample& sample : all.samples.at(names[i])) {
                    for (std::size_t v = 0; v < sample.values.size(); ++v) {
                        features += (v == 0 ? "" : " ") + sample.values[v];
                    }
                    features += '\n';
                    labels += std::to_string(sample.label) + '\n';
                    images += sample.source + '\n';
                    ++written;
                }
            }
        }
        for (const auto& [suffix, text] : {std::pair<const char*, const std::string&>{"_features.txt", features},
                                           std::pair<const char*, const std::string&>{"_labels.txt", labels},
                                           std::pair<const char*, const std::string&>{"_images.txt", images}}) {
            const std::string file = base.string() + suffix;
            if (!WriteTextFile(file, text)) {
                problem = Format(Messages::kFileProblem, {Messages::kWhatSampleFile, file, Messages::kCannotWrite});
                return false;
            }
        }
        std::cout << Format(Messages::kSplitWritten, {kSplitNames[split], std::to_string(written),
                                                      base.string() + "_features.txt"}) << '\n';
    }
    return true;
}

int WriteSamples(const Options& options) {
    InspectCsv csv;
    Truth truth;
    std::string problem;
    if (!ReadInspectCsv(options.csvFiles, csv, problem) || !ReadTruth(options.truthFile, truth, problem)) {
        PrintError(problem);
        return 1;
    }
    problem = OutputDirectoryProblem(options.outDir);
    if (!problem.empty()) {
        PrintError(Format(Messages::kFileProblem, {Messages::kWhatSaveDir, options.outDir, problem}));
        return 1;
    }
    const std::string detectionsPath = (std::filesystem::path(options.outDir) / kDetectionsFile).string();
    ImageSamples samples;
    DetectionCounts counts;
    std::size_t skipped = 0;
    std::size_t analysed = 0;
    if (!CollectSamples(csv, truth, detectionsPath, samples, counts, skipped, problem) ||
        !WriteSplits(options, samples, analysed, problem)) {
        PrintError(problem);
        return 1;
    }
    const std::string falsePath = (std::filesystem::path(options.outDir) / kFalseFeaturesFile).string();
    if (csv.layout != RowLayout::FirstBlob && !WriteTextFile(falsePath, counts.falseFeatures)) {
        PrintError(Format(Messages::kFileProblem, {Messages::kWhatSampleFile, falsePath, Messages::kCannotWrite}));
        return 1;
    }
    if (csv.layout == RowLayout::FirstBlob) {
        std::cout << Format(Messages::kSkippedNoBlob, {std::to_string(skipped), std::to_string(analysed)}) << '\n';
        return 0;
    }
    std::cout << Format(Messages::kDefectsFound, {std::to_string(counts.defects), std::to_string(analysed),
                                                  std::to_string(counts.found), std::to_string(counts.missed)})
              << '\n'
              << Format(csv.layout == RowLayout::PerDefect ? Messages::kDefectRowsMatched : Messages::kBlobsMatched,
                        {std::to_string(counts.blobs), std::to_string(counts.falseDetections),
                         std::to_string(counts.pieces), detectionsPath})
              << '\n';
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return RunHost(argc, argv, kProgram, Messages::kToSamplesUsage, ParseOptions, WriteSamples);
}
