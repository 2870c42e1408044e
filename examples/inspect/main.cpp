// vellumor-inspect: analyses images of a periodic pattern with BlobAnalysis and
// prints the features of every blob kept in each (or, with --first-blob, of the
// first one); optionally saves the analysed images and draws overlays of the
// kept blobs.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <new>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "ArgumentParser.h"
#include "CalibrationFile.h"
#include "Defects.h"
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
#include "StreamInspect.h"
#include "TextFiles.h"
#include "TextFormat.h"
#include "vellumor/BlobAnalysis.h"
#include "vellumor/ImageFileCheck.h"
#include "vellumor/Limits.h"
#include "vellumor/Results.h"

namespace fs = std::filesystem;

namespace {

constexpr char kProgram[] = "vellumor-inspect";
constexpr std::size_t kMaxSavePath = 999;   // folder, separator and name together

void PrintError(const std::string& message) {
    std::cerr << Format(Messages::kErrorPrefix, {kProgram, message}) << '\n';
}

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
    const vellumor::ComparisonSettings settings = ComparisonOf(options);
    if (!vellumor::IsDefaultComparison(settings) && !vellumor::ComparisonFits(settings, width, height)) {
        return Format(Messages::kComparisonDoesNotFit, {entry.name, std::to_string(width), std::to_string(height)});
    }
    return PitchFitProblem(options.pitch, options.direction, entry.name, width, height);
}

/* What one image's run gave besides its rows: the threshold it binarized at and a warning. */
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
std::uint64_t LargestKeptArea(BlobAnalysis& analysis, const std::vector<std::string>& features) {
    const int count = analysis.GetBlobCount();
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
                 const ImageEntry& entry) {
    RunNotes notes;
    notes.threshold = analysis.threshold;
    if (!options.fixedThreshold && notes.threshold <= 0) {
        notes.warning = Messages::kLowThresholdFlag;
        notes.message = Format(Messages::kLowThresholdWarning, {entry.name, std::to_string(notes.threshold)});
    } else if (2 * LargestKeptArea(analysis, features) > InspectedArea(analysis)) {
        notes.warning = Messages::kCoveringBlobFlag;
        notes.message = Format(Messages::kCoveringBlobWarning, {entry.name});
    }
    return notes;
}

/* The rows' trailing texts with the threshold and the warning in front: one set per row (blob or
   defect), and the one of an image without any. */
void AddNotes(const RunNotes& notes, std::size_t rows, ImageJudgement& judgement) {
    const std::vector<std::string> front = {std::to_string(notes.threshold), notes.warning};
    if (judgement.rows.size() < rows) judgement.rows.resize(rows);
    for (RowExtras& extras : judgement.rows) extras.trailing.insert(extras.trailing.begin(), front.begin(), front.end());
    judgement.emptyTrailing.insert(judgement.emptyTrailing.begin(), front.begin(), front.end());
}



/* The files one image's analysis writes. */
struct OutputFiles {
    std::string savedName;  // name handed to the library's export; empty without --save
    fs::path analysed;      // where that puts it
    std::string overlay;    // empty without --overlay
};

/* Whether an output stem names a file inside its folder: one name, no folder part, and neither "."
   nor "..". The library takes names literally, so only "/" could lead elsewhere. */
bool StaysInFolder(const std::string& stem) {
    return !stem.empty() && stem.find('/') == std::string::npos && stem != "." && stem != "..";
}

/* The output files of an image; sets problem when they are unusable. */
OutputFiles OutputFilesOf(const InspectOptions& options, const ImageEntry& entry, const std::string& stem,
                          std::string& problem) {
    OutputFiles files;
    if (options.saveDir) {
        files.savedName = stem + ".bmp";
        files.analysed = fs::path(*options.saveDir) / files.savedName;
    }
    if (options.overlayDir) files.overlay = (fs::path(*options.overlayDir) / (stem + ".png")).string();
    if (!StaysInFolder(stem)) {
        problem = Format(Messages::kOutputLeavesFolder, {stem, entry.name});
    } else if (options.saveDir && options.saveDir->size() + 1 + files.savedName.size() > kMaxSavePath) {
        problem = Format(Messages::kPathTooLong, {files.savedName, *options.saveDir});
    } else if ((options.saveDir && SameFile(files.analysed.string(), entry.path)) ||
               (!files.overlay.empty() && SameFile(files.overlay, entry.path))) {
        problem = Format(Messages::kWouldOverwriteInput, {entry.path});
    }
    return files;
}

/* One run of the library on the image; the listed features' values of every kept blob (or, when
   grouping, every defect, with its pieces), in the library's order. False when the run failed
   (GetBlobCount or GetDefectCount -1). */
bool RunAnalysis(BlobAnalysis& analysis, const InspectOptions& options, const std::vector<std::string>& features,
                 const ImageEntry& entry, std::vector<std::vector<float>>& blobs, std::vector<std::size_t>& pieces) {
    const unsigned char automatic = options.fixedThreshold ? 0 : 1;
    const unsigned char fixed = static_cast<unsigned char>(options.fixedThreshold.value_or(0));
    if (options.compare) {
        analysis.Run(entry.path.c_str(), ComparisonOf(options), automatic, fixed);
    } else {
        analysis.OnlyBlobAnalysis(entry.path.c_str(), automatic, fixed);
    }
    const bool grouped = options.groupDistance > 0.0;
    const int count = grouped ? analysis.GetDefectCount() : analysis.GetBlobCount();
    if (count < 0 || analysis.GetBlobCount() < 0) return false;
    blobs.assign(static_cast<std::size_t>(count), {});
    pieces.assign(static_cast<std::size_t>(count), 1);
    for (int row = 0; row < count; ++row) {
        for (const std::string& feature : features) {
            blobs[row].push_back(grouped ? analysis.GetDefectFeatureValue(row, feature.c_str())
                                         : analysis.GetBlobFeatureValue(row, feature.c_str()));
        }
        if (grouped) pieces[row] = static_cast<std::size_t>(analysis.GetDefectBlobCount(row));
    }
    return true;
}

/* Saves the analysed image for --save and draws the overlay for --overlay, both from what the
   library holds of the run; false with a message when a file could not be written. */
bool WriteImageOutputs(BlobAnalysis& analysis, const ImageEntry& entry, const cv::Mat& grey, const OutputFiles& files,
                       std::string& problem) {
    if (!files.savedName.empty()) {
        // A file or a link that stands there is removed first, so that the export never writes
        // through a link into another file.
        std::error_code ignored;
        fs::remove(files.analysed, ignored);
        if (!vellumor::ExportAnalysedImage(analysis, files.savedName.c_str())) {
            problem = Format(Messages::kAnalysedImageNotWritten, {entry.name, files.analysed.string()});
            return false;
        }
    }
    if (files.overlay.empty()) return true;
    // The outlines are traced in the analysed image from each blob's first pixel in the table.
    std::vector<KeptBlob> outlines;
    if (!ReadKeptBlobs(analysis, outlines)) {
        problem = Format(Messages::kOverlayNoAnalysedImage, {entry.name});
        return false;
    }
    if (!WriteOverlay(grey, outlines, files.overlay)) {
        problem = Format(Messages::kOverlayNotWritten, {files.overlay});
        return false;
    }
    return true;
}

/* Analyses one image and adds its rows; false with a message when it could not. */
bool AnalyseImage(BlobAnalysis& analysis, Judge& judge, const InspectOptions& options,
                  const std::vector<std::string>& features, const ImageEntry& entry, const std::string& stem,
                  ResultTable& table, ImageJudgement& judgement, RunNotes& notes, std::string& problem) {
    // The library checks and decodes the file and keeps it for the run, which reads it no more
    // while the hold lasts; the host reads the pixels itself only to draw an overlay.
    const vellumor::ImageFileHold hold;
    cv::Mat grey;
    if (options.overlayDir) {
        grey = ReadImageEntry(entry, problem);
    } else {
        problem = ImageEntryProblem(entry);
    }
    if (!problem.empty()) return false;

    // The run writes no file, and a pitch that compares nothing only makes it compare nothing, so
    // the run's image size serves the pitch check; a region holds the pitch or makes the run fail.
    problem = options.region ? PitchProblem(options, entry, 0, 0) : "";
    if (!problem.empty()) return false;
    std::vector<std::vector<float>> blobs;
    std::vector<std::size_t> pieces;
    const bool analysed = RunAnalysis(analysis, options, features, entry, blobs, pieces);
    problem = PitchProblem(options, entry, analysis.imageSizeX, analysis.imageSizeY);
    if (!problem.empty()) return false;
    const OutputFiles files = OutputFilesOf(options, entry, stem, problem);
    if (!problem.empty()) return false;
    if (!analysed) {
        const bool restricted = options.region || options.maskFile;
        problem = Format(restricted ? Messages::kAreaDoesNotFit : Messages::kAnalysisFailed, {entry.name});
        return false;
    }
    notes = NotesOf(analysis, options, features, entry);
    judgement = judge.JudgeImage(blobs, pieces);
    AddNotes(notes, blobs.size(), judgement);
    if (!table.AddImage(entry.name, blobs, judgement.rows, judgement.emptyTrailing)) {
        problem = Format(Messages::kRowsLost, {entry.name});
        return false;
    }
    return WriteImageOutputs(analysis, entry, grey, files, problem);
}

/* What the analysis of one image gave, until its turn in the list comes. */
struct ImageOutcome {
    bool finished = false;
    bool analysed = false;
    std::optional<ResultTable> rows;
    ImageJudgement judgement;
    RunNotes notes;
    std::string problem;
};

/* Configures one worker's object the way every run of the host needs it. */
void ConfigureAnalysis(BlobAnalysis& analysis, const InspectOptions& options) {
    analysis.SelectFeature(options.featureFile.c_str());
    analysis.Select(options.ruleFile.c_str());
    if (options.saveDir) analysis.SetAnalyzedImgDir(options.saveDir->c_str());
    analysis.SetDefectGrouping(options.groupDistance);
    if (options.region) {
        const int* r = options.regionValues;
        analysis.SetInspectionRegion(r[0], r[1], r[2], r[3]);
    }
    if (options.maskFile) analysis.LoadDontCareMask(options.maskFile->c_str());
}

/* Prints the verdicts' summary and writes it to the summary file; false when that failed. */
bool ReportSummary(const InspectOptions& options, const VerdictSummary& summary) {
    std::cerr << summary.Text() << '\n';
    if (WriteTextFile(options.summaryFile, summary.Json())) return true;
    PrintError(Format(Messages::kSummaryNotWritten, {options.summaryFile}));
    return false;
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
            for (const std::string& image : options.images) entries.push_back({image, image});
        }
    }
    JudgeSettings judging;
    if (problem.empty()) problem = PrepareJudging(options, features, judging);
    if (problem.empty() && options.saveDir) problem = OutputFolderProblem(*options.saveDir, true);
    if (problem.empty() && options.overlayDir) problem = OutputFolderProblem(*options.overlayDir, false);
    if (problem.empty() && options.maskFile && analysis.LoadDontCareMask(options.maskFile->c_str()) == 0) {
        problem = Format(Messages::kMaskUnreadable, {*options.maskFile});
    }
    if (!problem.empty()) {
        PrintError(problem);
        return 1;
    }

    const std::size_t jobs = std::min(options.jobs > 0 ? options.jobs : DefaultJobCount(), entries.size());

    const RowLayout layout = options.firstBlob              ? RowLayout::FirstBlob
                             : options.groupDistance > 0.0 ? RowLayout::PerDefect
                                                           : RowLayout::PerBlob;
    // Every row says the threshold it was made with, and whether it is to be trusted.
    std::vector<std::string> trailing = {InspectCsvLayout::kThresholdColumn, InspectCsvLayout::kWarningColumn};
    const std::vector<std::string> judged = judging.TrailingColumns();
    trailing.insert(trailing.end(), judged.begin(), judged.end());
    ResultTable table(features, layout, trailing);
    VerdictSummary summary;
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
        const auto makeJob = [&](std::size_t) -> Job {
            auto own = std::make_shared<BlobAnalysis>();
            auto judge = std::make_shared<Judge>(judging);
            ConfigureAnalysis(*own, options);
            return [&, own, judge](std::size_t i) {
                ImageOutcome& outcome = outcomes[i];
                try {
                    outcome.rows.emplace(features, layout, trailing);
                    outcome.analysed = AnalyseImage(*own, *judge, options, features, entries[i], stems[i],
                                                    *outcome.rows, outcome.judgement, outcome.notes, outcome.problem);
                } catch (const std::bad_alloc&) {
                    // The image's values or rows found no memory; the others go on.
                    outcome.rows.emplace(features, layout, trailing);
                    outcome.analysed = false;
                    outcome.problem = Format(Messages::kRowsLost, {entries[i].name});
                }
            };
        };
        const auto report = [&](std::size_t i) {
            outcomes[i].finished = true;
            progress.Show(++finished, entries[i].name);
            for (; reported < outcomes.size() && outcomes[reported].finished; ++reported) {
                ImageOutcome& outcome = outcomes[reported];
                if (!table.Append(*outcome.rows)) {
                    outcome.analysed = false;
                    outcome.problem = Format(Messages::kRowsLost, {entries[reported].name});
                }
                if (outcome.analysed && !outcome.notes.message.empty()) {
                    progress.Clear();
                    std::cerr << Format(Messages::kWarningPrefix, {kProgram, outcome.notes.message}) << '\n';
                }
                if (!outcome.analysed) {
                    progress.Clear();
                    PrintError(outcome.problem);
                    ++failures;
                    summary.AddFailed();
                } else {
                    summary.Add(outcome.judgement);
                }
                outcome.judgement = ImageJudgement();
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
    const bool summarised = !judging.judge || ReportSummary(options, summary);
    if (failures == 0) return summarised ? 0 : 1;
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
    return options.stream ? InspectStream(options, PrintError) : Inspect(options);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string usage = Format(Messages::kInspectUsage, {RuleEntryNames(), std::to_string(vellumor::kMaxThreshold)});
    return RunHost(argc, argv, kProgram, usage.c_str(), ParseInspectOptions, InspectCalibrated);
}
