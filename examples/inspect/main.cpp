// vellumor-inspect: analyses images of a periodic pattern with BlobAnalysis and
// prints the features of the blob found in each; optionally saves the analysed
// images and draws overlays of the kept blobs.
#include <cmath>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "ArgumentParser.h"
#include "FileChecks.h"
#include "ImageList.h"
#include "InspectConfig.h"
#include "InspectOptions.h"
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
#include "vellumor/ImageFileCheck.h"

namespace fs = std::filesystem;

namespace {

constexpr char kProgram[] = "vellumor-inspect";
constexpr std::size_t kMaxDirectory = 99;   // the library keeps at most this much of the folder
constexpr std::size_t kMaxSavePath = 999;   // folder, separator and name together
constexpr char kScratchName[] = "analysed.bmp";

void PrintError(const std::string& message) {
    std::cerr << Format(Messages::kErrorPrefix, {kProgram, message}) << '\n';
}

/* Where the analysed images go (--save, or else the temporary folder), and the temporary
   folder itself, where an image goes when it cannot be saved where asked. */
struct AnalysedImageFolder {
    std::string path;
    bool keep;
    std::string scratch;
};

/* True when both paths name one existing file. */
bool SameFile(const std::string& a, const std::string& b) {
    std::error_code error;
    return fs::equivalent(a, b, error) && !error;
}

/* Empty when the pitch compares something in an image of this size; otherwise the message. */
std::string PitchProblem(const InspectOptions& options, const ImageEntry& entry, const cv::Mat& grey) {
    if (!options.compare) return "";
    const bool alongX = options.direction == 0;
    const int length = alongX ? grey.cols : grey.rows;
    const double whole = std::floor(options.pitch);
    if (whole >= 1.0 && 3.0 * whole <= length) return "";
    return Format(Messages::kPitchOutOfRange,
                  {GeneralText(options.pitch), entry.name, std::to_string(grey.cols), std::to_string(grey.rows),
                   alongX ? "X" : "Y", std::to_string(length / 3)});
}

/* Why the library will not analyse an image file, in the user's words; empty when it will. */
std::string ImageFileProblem(const std::string& path) {
    switch (ImagingLibrary::CheckImageFile(path.c_str())) {
    case ImagingLibrary::ImageFileStatus::Readable: return "";
    case ImagingLibrary::ImageFileStatus::Unreadable: return Messages::kFileUnreadable;
    case ImagingLibrary::ImageFileStatus::UnknownFormat: return Messages::kImageUndecodable;
    case ImagingLibrary::ImageFileStatus::BeyondPixelLimit:
        return Format(Messages::kImageBeyondLimit, {std::to_string(ImagingLibrary::MaxImagePixels())});
    case ImagingLibrary::ImageFileStatus::Damaged: return Messages::kImageDamaged;
    case ImagingLibrary::ImageFileStatus::NotEightBit: return Messages::kImageSixteenBit;
    case ImagingLibrary::ImageFileStatus::BeyondMemory: return Messages::kImageBeyondMemory;
    }
    return Messages::kImageUndecodable;
}

/* Reads the image the way the user will see it in the overlay; sets problem when it cannot.
   The library looks at the file first (quietly, and it keeps the decoded file for the run), so
   that a damaged file is named as such and never reaches a codec that prints. */
cv::Mat ReadImage(const ImageEntry& entry, std::string& problem) {
    problem = ReadableFileProblem(entry.path);
    if (problem.empty()) problem = ImageFileProblem(entry.path);
    cv::Mat grey;
    if (problem.empty()) {
        try {
            grey = cv::imread(entry.path, cv::IMREAD_GRAYSCALE);
        } catch (const cv::Exception&) {
            grey.release();
        }
        if (grey.empty()) problem = Messages::kImageUndecodable;
    }
    if (!problem.empty()) problem = Format(Messages::kFileProblem, {Messages::kWhatImage, entry.path, problem});
    return grey;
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

/* One run of the library on the image; returns the listed features' values. */
std::vector<float> RunAnalysis(BlobAnalysis& analysis, const InspectOptions& options,
                               const std::vector<std::string>& features, const ImageEntry& entry) {
    const unsigned char automatic = options.fixedThreshold ? 0 : 1;
    const unsigned char fixed = static_cast<unsigned char>(options.fixedThreshold.value_or(0));
    if (options.compare) {
        analysis.Run(entry.path.c_str(), options.direction, options.pitch, automatic, fixed);
    } else {
        analysis.OnlyBlobAnalysis(entry.path.c_str(), automatic, fixed);
    }
    std::vector<float> values;
    for (const std::string& feature : features) values.push_back(analysis.GetFeatureValue(feature.c_str()));
    return values;
}

/* Exports the analysed image under name into the folder the library writes to and reads its
   kept blobs back; false when the file could not be written or read. */
bool ExportAndRead(BlobAnalysis& analysis, const std::string& name, const fs::path& file, std::vector<KeptBlob>& blobs) {
    // The export reports nothing: remove any older file so that a failed export cannot pass for this one.
    std::error_code ignored;
    fs::remove(file, ignored);
    analysis.SaveAnalysedImage(name.c_str());
    return ReadKeptBlobs(file.string(), blobs);
}

/* Analyses one image and adds its row; false with a message when it could not, or when one of
   its side outputs (--save, --overlay) could not be written: the row is kept then. */
bool AnalyseImage(BlobAnalysis& analysis, const InspectOptions& options, const std::vector<std::string>& features,
                  const AnalysedImageFolder& folder, const ImageEntry& entry, const std::string& stem,
                  ResultTable& table, std::string& problem) {
    const cv::Mat grey = ReadImage(entry, problem);
    if (grey.empty()) return false;
    problem = PitchProblem(options, entry, grey);
    if (!problem.empty()) return false;
    const OutputFiles files = OutputFilesOf(options, folder, entry, stem, problem);
    if (!problem.empty()) return false;

    const std::vector<float> values = RunAnalysis(analysis, options, features, entry);
    std::vector<KeptBlob> blobs;
    if (!ExportAndRead(analysis, files.savedName, files.analysed, blobs)) {
        const fs::path scratch = fs::path(folder.scratch) / kScratchName;
        bool kept = false;
        if (folder.keep && !folder.scratch.empty()) {
            // The saved image is lost, the rows need not be: read them from the temporary folder.
            analysis.SetAnalyzedImgDir(folder.scratch.c_str());
            kept = ExportAndRead(analysis, kScratchName, scratch, blobs);
            analysis.SetAnalyzedImgDir(folder.path.c_str());
        }
        if (!kept) {
            problem = Format(Messages::kAnalysedImageLost, {entry.name, files.analysed.string()});
            return false;
        }
        problem = Format(Messages::kAnalysedImageNotSaved, {entry.name, files.analysed.string()});
    }
    table.AddRow(entry.name, blobs.size(), values);
    if (!files.overlay.empty() && !WriteOverlay(grey, blobs, files.overlay)) {
        problem = Format(Messages::kOverlayNotWritten, {files.overlay});
    }
    return problem.empty();
}

/* Checks an output folder (creating it) and the library's limit on its length. */
std::string OutputFolderProblem(const std::string& path, bool forLibrary) {
    std::string problem = OutputDirectoryProblem(path);
    if (!problem.empty()) return Format(Messages::kFileProblem, {Messages::kWhatSaveDir, path, problem});
    if (forLibrary && path.size() > kMaxDirectory) {
        return Format(Messages::kDirectoryTooLong, {path, std::to_string(kMaxDirectory)});
    }
    return "";
}

int Inspect(const InspectOptions& options) {
    BlobAnalysis analysis;
    std::string problem;
    const std::vector<std::string> features = ReadFeatureList(analysis, options.featureFile, problem);
    if (problem.empty()) problem = RuleFileProblem(analysis, options.ruleFile);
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
    TemporaryFolder scratch("vellumor-inspect-");
    AnalysedImageFolder folder{options.saveDir.value_or(scratch.path()), options.saveDir.has_value(), scratch.path()};
    if (problem.empty() && folder.path.empty()) problem = Format(Messages::kTemporaryDirectory, {"TMPDIR"});
    if (problem.empty() && folder.path.size() > kMaxDirectory) {
        problem = Format(Messages::kDirectoryTooLong, {folder.path, std::to_string(kMaxDirectory)});
    }
    if (!problem.empty()) {
        PrintError(problem);
        return 1;
    }

    analysis.SelectFeature(options.featureFile.c_str());
    analysis.Select(options.ruleFile.c_str());
    analysis.SetAnalyzedImgDir(folder.path.c_str());
    ResultTable table(features);
    std::vector<std::string> names;
    for (const ImageEntry& entry : entries) names.push_back(entry.name);
    const std::vector<std::string> stems = UniqueOutputStems(names);
    std::size_t failures = 0;
    {
        ProgressBar progress(entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            progress.Show(i, entries[i].name);
            if (!AnalyseImage(analysis, options, features, folder, entries[i], stems[i], table, problem)) {
                progress.Clear();
                PrintError(problem);
                ++failures;
            }
        }
    }
    // CSV always has its header, for the programs that read it; a table only shows when it has rows.
    if (options.csv) {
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

}  // namespace

int main(int argc, char** argv) {
    return RunHost(argc, argv, kProgram, Messages::kInspectUsage, ParseInspectOptions, Inspect);
}
