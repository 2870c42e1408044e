// vellumor-inspect: analyses images of a periodic pattern with BlobAnalysis and
// prints the features of every blob kept in each (or, with --first-blob, of the
// first one); optionally saves the analysed images and draws overlays of the
// kept blobs.
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "ArgumentParser.h"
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

/* Empty when the pitch compares something in an image of this size; otherwise the message. */
std::string PitchProblem(const InspectOptions& options, const ImageEntry& entry, int width, int height) {
    if (!options.compare) return "";
    const vellumor::ComparisonSettings settings = ComparisonOf(options);
    if (!vellumor::IsDefaultComparison(settings) && !vellumor::ComparisonFits(settings, width, height)) {
        return Format(Messages::kComparisonDoesNotFit, {entry.name, std::to_string(width), std::to_string(height)});
    }
    return PitchFitProblem(options.pitch, options.direction, entry.name, width, height);
}


/* The files one image's analysis writes. */
struct OutputFiles {
    std::string savedName;  // name handed to the library's export; empty without --save
    fs::path analysed;      // where that puts it
    std::string overlay;    // empty without --overlay
};

/* The output files of an image; sets problem when they are unusable. */
OutputFiles OutputFilesOf(const InspectOptions& options, const ImageEntry& entry, const std::string& stem,
                          std::string& problem) {
    OutputFiles files;
    if (options.saveDir) {
        files.savedName = stem + ".bmp";
        files.analysed = fs::path(*options.saveDir) / files.savedName;
    }
    if (options.overlayDir) files.overlay = (fs::path(*options.overlayDir) / (stem + ".png")).string();
    if (options.saveDir && options.saveDir->size() + 1 + files.savedName.size() > kMaxSavePath) {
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
                  ResultTable& table, ImageJudgement& judgement, std::string& problem) {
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
    std::vector<std::vector<float>> blobs;
    std::vector<std::size_t> pieces;
    const bool analysed = RunAnalysis(analysis, options, features, entry, blobs, pieces);
    problem = PitchProblem(options, entry, analysis.imageSizeX, analysis.imageSizeY);
    if (!problem.empty()) return false;
    const OutputFiles files = OutputFilesOf(options, entry, stem, problem);
    if (!problem.empty()) return false;
    if (!analysed) {
        problem = Format(Messages::kAnalysisFailed, {entry.name});
        return false;
    }
    judgement = judge.JudgeImage(blobs, pieces);
    table.AddImage(entry.name, blobs, judgement.rows, judgement.emptyTrailing);
    return WriteImageOutputs(analysis, entry, grey, files, problem);
}

/* What the analysis of one image gave, until its turn in the list comes. */
struct ImageOutcome {
    bool finished = false;
    bool analysed = false;
    std::optional<ResultTable> rows;
    ImageJudgement judgement;
    std::string problem;
};

/* Configures one worker's object the way every run of the host needs it. */
void ConfigureAnalysis(BlobAnalysis& analysis, const InspectOptions& options) {
    analysis.SelectFeature(options.featureFile.c_str());
    analysis.Select(options.ruleFile.c_str());
    if (options.saveDir) analysis.SetAnalyzedImgDir(options.saveDir->c_str());
    analysis.SetDefectGrouping(options.groupDistance);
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
    if (!problem.empty()) {
        PrintError(problem);
        return 1;
    }

    const std::size_t jobs = std::min(options.jobs > 0 ? options.jobs : DefaultJobCount(), entries.size());

    const RowLayout layout = options.firstBlob              ? RowLayout::FirstBlob
                             : options.groupDistance > 0.0 ? RowLayout::PerDefect
                                                           : RowLayout::PerBlob;
    const std::vector<std::string> trailing = judging.TrailingColumns();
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
                outcome.rows.emplace(features, layout, trailing);
                outcome.analysed = AnalyseImage(*own, *judge, options, features, entries[i], stems[i], *outcome.rows,
                                                outcome.judgement, outcome.problem);
            };
        };
        const auto report = [&](std::size_t i) {
            outcomes[i].finished = true;
            progress.Show(++finished, entries[i].name);
            for (; reported < outcomes.size() && outcomes[reported].finished; ++reported) {
                ImageOutcome& outcome = outcomes[reported];
                table.Append(*outcome.rows);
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
