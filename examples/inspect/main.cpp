// vellumor-inspect: analyses images of a periodic pattern with BlobAnalysis and
// prints the features of every blob kept in each (or, with --first-blob, of the
// first one); optionally saves the analysed images and draws overlays of the
// kept blobs.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "ArgumentParser.h"
#include "CalibrationFile.h"
#include "FileChecks.h"
#include "ImageList.h"
#include "InspectConfig.h"
#include "InspectOptions.h"
#include "JobPool.h"
#include "KeptBlobs.h"
#include "Messages.h"
#include "OutputNames.h"
#include "Overlay.h"
#include "ProgressBar.h"
#include "ResultTable.h"
#include "RunHost.h"
#include "TemporaryFolder.h"
#include "TextFormat.h"
#include "vellumor/BlobAnalysis.h"
#include "vellumor/Calibration.h"
#include "vellumor/ImageFileCheck.h"
#include "vellumor/Limits.h"
#include "vellumor/Results.h"

namespace fs = std::filesystem;

namespace {

constexpr char kProgram[] = "vellumor-inspect";
constexpr std::size_t kMaxSavePath = 999;   // folder, separator and name together
constexpr char kScratchName[] = "analysed.bmp";

void PrintError(const std::string& message) {
    std::cerr << Format(Messages::kErrorPrefix, {kProgram, message}) << '\n';
}

/* Where the analysed images go, and the one temporary folder when none is asked for. */
struct AnalysedImageFolder {
    std::string path;
    bool keep;
};

/* True when both paths name one existing file. */
bool SameFile(const std::string& a, const std::string& b) {
    std::error_code error;
    return fs::equivalent(a, b, error) && !error;
}

/* Empty when the pitch compares something in an image of this size (in its region, when one is set);
   otherwise the message. */
std::string PitchProblem(const InspectOptions& options, const ImageEntry& entry, int width, int height) {
    if (!options.compare) return "";
    if (options.region) {
        width = options.regionValues[2];
        height = options.regionValues[3];
    }
    return PitchFitProblem(options.pitch, options.direction, entry.name, width, height);
}

/* What one image's run gave besides its blobs: the threshold it binarized at and a warning. */
struct RunNotes {
    int threshold = 0;
    std::string warning;  // the warning column; empty when there is none
    std::string message;  // the warning for standard error
};

/* Pixels the run inspects: the region (or the image) less the masked ones. */
std::uint64_t InspectedArea(const BlobAnalysis& analysis) {
    const int x0 = analysis.hasInspectionRegion ? analysis.regionX : 0;
    const int y0 = analysis.hasInspectionRegion ? analysis.regionY : 0;
    const int w = analysis.hasInspectionRegion ? analysis.regionWidth : analysis.imageSizeX;
    const int h = analysis.hasInspectionRegion ? analysis.regionHeight : analysis.imageSizeY;
    std::uint64_t area = static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h);
    if (!analysis.dontCareMask) return area;
    for (int y = y0; y < y0 + h; ++y) {
        const unsigned char* row = analysis.dontCareMask.get() + static_cast<std::size_t>(y) * analysis.maskWidth;
        area -= static_cast<std::uint64_t>(std::count(row + x0, row + x0 + w, 0));
    }
    return area;
}

/* The kept pixels of the run: of its largest blob when M_AREA is listed, of all its blobs otherwise. */
std::uint64_t LargestKeptArea(BlobAnalysis& analysis, const std::vector<std::string>& features, int count) {
    if (count <= 0) return 0;
    if (std::find(features.begin(), features.end(), Messages::kAreaFeature) != features.end()) {
        float largest = 0.0f;
        for (int blob = 0; blob < count; ++blob) {
            largest = std::max(largest, analysis.GetBlobFeatureValue(blob, Messages::kAreaFeature));
        }
        return static_cast<std::uint64_t>(largest);
    }
    std::vector<unsigned char> kept(static_cast<std::size_t>(analysis.imageSizeX) * analysis.imageSizeY);
    if (!vellumor::CopyAnalysedImage(analysis, kept.data(), analysis.imageSizeX, analysis.imageSizeY)) return 0;
    return static_cast<std::uint64_t>(kept.size() - static_cast<std::size_t>(std::count(kept.begin(), kept.end(), 0)));
}

/* The threshold of the run, and a warning when the automatic one fell to 0 or below or a kept blob
   covers most of what the run inspects: both mean the run found no pattern to compare. */
RunNotes NotesOf(BlobAnalysis& analysis, const InspectOptions& options, const std::vector<std::string>& features,
                 const ImageEntry& entry, int count) {
    RunNotes notes;
    notes.threshold = analysis.threshold;
    if (!options.fixedThreshold && notes.threshold <= 0) {
        notes.warning = Messages::kLowThresholdFlag;
        notes.message = Format(Messages::kLowThresholdWarning, {entry.name, std::to_string(notes.threshold)});
    } else if (2 * LargestKeptArea(analysis, features, count) > InspectedArea(analysis)) {
        notes.warning = Messages::kCoveringBlobFlag;
        notes.message = Format(Messages::kCoveringBlobWarning, {entry.name});
    }
    return notes;
}


/* The files one image's analysis writes. */
struct OutputFiles {
    std::string savedName;  // name handed to SaveAnalysedImage
    fs::path analysed;      // where that puts it
    std::string overlay;    // empty without --overlay
};

/* The output files of an image; sets problem when they are unusable. */
OutputFiles OutputFilesOf(const InspectOptions& options, const AnalysedImageFolder& folder, const ImageEntry& entry,
                          const std::string& stem, std::string& problem) {
    OutputFiles files;
    files.savedName = folder.keep ? stem + ".bmp" : kScratchName;
    files.analysed = fs::path(folder.path) / files.savedName;
    if (options.overlayDir) files.overlay = (fs::path(*options.overlayDir) / (stem + ".png")).string();
    if (folder.path.size() + 1 + files.savedName.size() > kMaxSavePath) {
        problem = Format(Messages::kPathTooLong, {files.savedName, folder.path});
    } else if (SameFile(files.analysed.string(), entry.path) ||
               (!files.overlay.empty() && SameFile(files.overlay, entry.path))) {
        problem = Format(Messages::kWouldOverwriteInput, {entry.path});
    }
    return files;
}

/* One run of the library on the image; the listed features' values of every kept blob, in the
   library's order, and the notes of the run. False when the run failed (GetBlobCount -1). */
bool RunAnalysis(BlobAnalysis& analysis, const InspectOptions& options, const std::vector<std::string>& features,
                 const ImageEntry& entry, std::vector<std::vector<float>>& blobs, RunNotes& notes) {
    const unsigned char automatic = options.fixedThreshold ? 0 : 1;
    const unsigned char fixed = static_cast<unsigned char>(options.fixedThreshold.value_or(0));
    if (options.compare) {
        analysis.Run(entry.path.c_str(), options.direction, options.pitch, automatic, fixed);
    } else {
        analysis.OnlyBlobAnalysis(entry.path.c_str(), automatic, fixed);
    }
    const int count = analysis.GetBlobCount();
    if (count < 0) return false;
    blobs.assign(static_cast<std::size_t>(count), {});
    for (int blob = 0; blob < count; ++blob) {
        for (const std::string& feature : features) {
            blobs[blob].push_back(analysis.GetBlobFeatureValue(blob, feature.c_str()));
        }
    }
    notes = NotesOf(analysis, options, features, entry, count);
    return true;
}

/* Saves the analysed image when --save or --overlay asks for it and draws the overlay from it;
   false with a message when a file could not be written or read back. */
bool WriteImageOutputs(BlobAnalysis& analysis, const AnalysedImageFolder& folder, const ImageEntry& entry,
                       const cv::Mat& grey, const OutputFiles& files, std::size_t keptBlobs, std::string& problem) {
    if (!folder.keep && files.overlay.empty()) return true;
    // The export reports nothing: remove any older file so that a failed export cannot pass for this one.
    std::error_code ignored;
    fs::remove(files.analysed, ignored);
    analysis.SaveAnalysedImage(files.savedName.c_str());
    if (files.overlay.empty()) {
        if (fs::is_regular_file(files.analysed, ignored)) return true;
        problem = Format(Messages::kAnalysedImageNotWritten, {entry.name, files.analysed.string()});
        return false;
    }
    // The outlines of the overlay come from the analysed image, blob for blob as the table numbers them.
    std::vector<KeptBlob> outlines;
    if (!ReadKeptBlobs(files.analysed.string(), outlines) || outlines.size() != keptBlobs) {
        problem = Format(Messages::kAnalysedImageLost, {entry.name, files.analysed.string()});
        return false;
    }
    if (!WriteOverlay(grey, outlines, files.overlay)) {
        problem = Format(Messages::kOverlayNotWritten, {files.overlay});
        return false;
    }
    return true;
}

/* Analyses one image and adds its rows; false with a message when it could not. */
bool AnalyseImage(BlobAnalysis& analysis, const InspectOptions& options, const std::vector<std::string>& features,
                  const AnalysedImageFolder& folder, const ImageEntry& entry, const std::string& stem,
                  ResultTable& table, RunNotes& notes, std::string& problem) {
    // The library checks and decodes the file and keeps it for the run; the host reads the pixels
    // itself only to draw an overlay.
    cv::Mat grey;
    if (options.overlayDir) {
        grey = ReadImageEntry(entry, problem);
    } else {
        problem = ImageEntryProblem(entry);
    }
    if (!problem.empty()) return false;

    // The run writes no file, and a pitch that compares nothing only makes it compare nothing, so
    // the run's image size serves the pitch check.
    problem = options.region ? PitchProblem(options, entry, 0, 0) : "";
    if (!problem.empty()) return false;
    std::vector<std::vector<float>> blobs;
    const bool analysed = RunAnalysis(analysis, options, features, entry, blobs, notes);
    problem = PitchProblem(options, entry, analysis.imageSizeX, analysis.imageSizeY);
    if (!problem.empty()) return false;
    const OutputFiles files = OutputFilesOf(options, folder, entry, stem, problem);
    if (!problem.empty()) return false;
    if (!analysed) {
        const bool restricted = options.region || options.maskFile;
        problem = Format(restricted ? Messages::kAreaDoesNotFit : Messages::kAnalysisFailed, {entry.name});
        return false;
    }
    table.AddImage(entry.name, blobs, notes.threshold, notes.warning);
    return WriteImageOutputs(analysis, folder, entry, grey, files, blobs.size(), problem);
}

/* What the analysis of one image gave, until its turn in the list comes. */
struct ImageOutcome {
    bool finished = false;
    bool analysed = false;
    std::optional<ResultTable> rows;
    RunNotes notes;
    std::string problem;
};

/* Configures one worker's object the way every run of the host needs it. */
void ConfigureAnalysis(BlobAnalysis& analysis, const InspectOptions& options, const AnalysedImageFolder& folder) {
    analysis.SelectFeature(options.featureFile.c_str());
    analysis.Select(options.ruleFile.c_str());
    analysis.SetAnalyzedImgDir(folder.path.c_str());
    if (options.region) {
        const int* r = options.regionValues;
        analysis.SetInspectionRegion(r[0], r[1], r[2], r[3]);
    }
    if (options.maskFile) analysis.LoadDontCareMask(options.maskFile->c_str());
}

/* The settings of the run as the first line of the CSV. */
std::string SettingsRecord(const InspectOptions& options) {
    const std::string none = Messages::kNoSetting;
    return Format(Messages::kSettingsRecord,
                  {VELLUMOR_HOST_VERSION, options.compare ? DirectionName(options.direction) : none,
                   options.compare ? GeneralText(options.pitch) : none,
                   options.fixedThreshold ? std::to_string(*options.fixedThreshold) : Messages::kAutomatic,
                   options.region.value_or(none), options.maskFile.value_or(none), options.featureFile,
                   options.ruleFile}) +
           "\n";
}

/* The analysed image folder of each of the workers: the saving folder for all, or, for the
   temporary images of several workers, a folder of its own each, made inside the temporary one. */
std::string WorkerFolders(const AnalysedImageFolder& folder, std::size_t jobs, std::vector<AnalysedImageFolder>& out) {
    out.assign(jobs, folder);
    if (folder.keep || jobs < 2) return "";
    for (std::size_t worker = 0; worker < jobs; ++worker) {
        out[worker].path = (fs::path(folder.path) / ("job" + std::to_string(worker))).string();
        std::error_code error;
        if (!fs::create_directory(out[worker].path, error) && error) {
            return Format(Messages::kFileProblem, {Messages::kWhatSaveDir, out[worker].path, Messages::kCannotCreateDirectory});
        }
        if (out[worker].path.size() > vellumor::kMaxFolderLength) {
            return Format(Messages::kDirectoryTooLong, {out[worker].path, std::to_string(vellumor::kMaxFolderLength)});
        }
    }
    return "";
}

/* Checks an output folder (creating it) and the library's limit on its length. */
std::string OutputFolderProblem(const std::string& path, bool forLibrary) {
    std::string problem = OutputDirectoryProblem(path);
    if (!problem.empty()) return Format(Messages::kFileProblem, {Messages::kWhatSaveDir, path, problem});
    if (forLibrary && path.size() > vellumor::kMaxFolderLength) {
        return Format(Messages::kDirectoryTooLong, {path, std::to_string(vellumor::kMaxFolderLength)});
    }
    return "";
}

int Inspect(const InspectOptions& options) {
    BlobAnalysis analysis;
    std::string problem;
    const std::vector<std::string> features = ReadFeatureList(options.featureFile, problem);
    if (problem.empty()) problem = RuleFileProblem(options.ruleFile);
    std::vector<ImageEntry> entries;
    if (problem.empty()) {
        if (options.listFile) {
            entries = ReadImageList(analysis, *options.listFile, problem);
        } else {
            entries.push_back({*options.image, *options.image});
        }
    }
    if (problem.empty() && options.saveDir) problem = OutputFolderProblem(*options.saveDir, true);
    if (problem.empty() && options.overlayDir) problem = OutputFolderProblem(*options.overlayDir, false);
    if (problem.empty() && options.maskFile && analysis.LoadDontCareMask(options.maskFile->c_str()) == 0) {
        problem = Format(Messages::kMaskUnreadable, {*options.maskFile});
    }
    TemporaryFolder scratch("vellumor-inspect-");
    AnalysedImageFolder folder{options.saveDir.value_or(scratch.path()), options.saveDir.has_value()};
    if (problem.empty() && folder.path.empty()) problem = Format(Messages::kTemporaryDirectory, {"TMPDIR"});
    if (problem.empty() && folder.path.size() > vellumor::kMaxFolderLength) {
        problem = Format(Messages::kDirectoryTooLong, {folder.path, std::to_string(vellumor::kMaxFolderLength)});
    }
    if (!problem.empty()) {
        PrintError(problem);
        return 1;
    }

    const std::size_t jobs = std::min(options.jobs > 0 ? options.jobs : DefaultJobCount(), entries.size());
    std::vector<AnalysedImageFolder> folders;
    problem = WorkerFolders(folder, jobs, folders);
    if (!problem.empty()) {
        PrintError(problem);
        return 1;
    }

    const RowLayout layout = options.firstBlob ? RowLayout::FirstBlob : RowLayout::PerBlob;
    ResultTable table(features, layout);
    std::vector<std::string> names;
    for (const ImageEntry& entry : entries) names.push_back(entry.name);
    const std::vector<std::string> stems = UniqueOutputStems(names);
    std::size_t failures = 0;
    {
        ProgressBar progress(entries.size());
        std::vector<ImageOutcome> outcomes(entries.size());
        std::size_t finished = 0;
        std::size_t reported = 0; // the images before this one are in the table and their errors printed
        // Each thread analyses with its own object; the calling thread puts the results in list order.
        const auto makeJob = [&](std::size_t worker) -> Job {
            auto own = std::make_shared<BlobAnalysis>();
            ConfigureAnalysis(*own, options, folders[worker]);
            return [&, own, worker](std::size_t i) {
                ImageOutcome& outcome = outcomes[i];
                outcome.rows.emplace(features, layout);
                outcome.analysed = AnalyseImage(*own, options, features, folders[worker], entries[i], stems[i],
                                                *outcome.rows, outcome.notes, outcome.problem);
            };
        };
        const auto report = [&](std::size_t i) {
            outcomes[i].finished = true;
            progress.Show(++finished, entries[i].name);
            for (; reported < outcomes.size() && outcomes[reported].finished; ++reported) {
                ImageOutcome& outcome = outcomes[reported];
                table.Append(*outcome.rows);
                if (outcome.analysed && !outcome.notes.message.empty()) {
                    progress.Clear();
                    std::cerr << Format(Messages::kWarningPrefix, {kProgram, outcome.notes.message}) << '\n';
                }
                if (!outcome.analysed) {
                    progress.Clear();
                    PrintError(outcome.problem);
                    ++failures;
                }
                outcome.rows.reset(); // its rows are in the table now
                outcome.problem.clear();
            }
        };
        RunJobs(entries.size(), jobs, makeJob, report);
    }
    // CSV always has its header, for the programs that read it; a table only shows when it has rows.
    if (options.csv) {
        std::cout << SettingsRecord(options);
        table.PrintCsv(std::cout);
    } else if (failures < entries.size()) {
        table.PrintTable(std::cout);
    }
    if (failures == 0) return 0;
    if (entries.size() > 1) {
        PrintError(Format(Messages::kImagesFailed, {std::to_string(failures), std::to_string(entries.size())}));
    }
    return 1;
}

/* Inspect with the settings of the calibration file, if one is given. */
int InspectCalibrated(const InspectOptions& given) {
    InspectOptions options = given;
    const std::string problem = ApplyCalibrationFile(options);
    if (!problem.empty()) {
        PrintError(problem);
        return 1;
    }
    return Inspect(options);
}

}  // namespace

int main(int argc, char** argv) {
    return RunHost(argc, argv, kProgram, Messages::kInspectUsage, ParseInspectOptions, InspectCalibrated);
}
