#include "ImageList.h"

#include <filesystem>

#include "FileChecks.h"
#include "GreyImageFile.h"
#include "Messages.h"
#include "TextFiles.h"
#include "TextFormat.h"
#include "vellumor/BlobAnalysis.h"
#include "vellumor/ImageFileCheck.h"
#include "vellumor/Limits.h"

namespace {

/* Why the library will not analyse an image file, in the user's words; empty when it will. */
std::string ImageFileProblem(const std::string& path) {
    switch (vellumor::CheckImageFile(path.c_str())) {
    case vellumor::ImageFileStatus::Readable: return "";
    case vellumor::ImageFileStatus::Unreadable: return Messages::kFileUnreadable;
    case vellumor::ImageFileStatus::UnknownFormat: return Messages::kImageUndecodable;
    case vellumor::ImageFileStatus::BeyondPixelLimit:
        return Format(Messages::kImageBeyondLimit, {std::to_string(vellumor::MaxImagePixels())});
    case vellumor::ImageFileStatus::Damaged: return Messages::kImageDamaged;
    case vellumor::ImageFileStatus::NotEightBit: return Messages::kImageSixteenBit;
    case vellumor::ImageFileStatus::BeyondMemory: return Messages::kImageBeyondMemory;
    }
    return Messages::kImageUndecodable;
}

/* Why the entry's file cannot be analysed, not yet in the form that names the file. */
std::string EntryProblem(const ImageEntry& entry) {
    // The library looks at the file first (quietly, and it keeps the decoded file for the run),
    // so that a damaged file is named as such and never reaches a codec that prints.
    std::string problem = ReadableFileProblem(entry.path);
    if (problem.empty()) problem = ImageFileProblem(entry.path);
    return problem;
}

std::string NamingTheFile(const ImageEntry& entry, const std::string& problem) {
    return problem.empty() ? "" : Format(Messages::kFileProblem, {Messages::kWhatImage, entry.path, problem});
}

}  // namespace

std::string ImageEntryProblem(const ImageEntry& entry) {
    return NamingTheFile(entry, EntryProblem(entry));
}

cv::Mat ReadImageEntry(const ImageEntry& entry, std::string& problem) {
    problem = EntryProblem(entry);
    cv::Mat grey;
    if (problem.empty()) {
        grey = ReadGreyImage(entry.path);
        if (grey.empty()) problem = Messages::kImageUndecodable;
    }
    problem = NamingTheFile(entry, problem);
    return grey;
}

std::vector<ImageEntry> ReadImageList(BlobAnalysis& analysis, const std::string& listFile, std::string& problem) {
    namespace fs = std::filesystem;
    problem = UnreadableFileProblem(Messages::kWhatList, listFile);
    if (!problem.empty()) return {};
    // The library trusts the caller to stay within its list, so count first.
    std::vector<std::string> names;
    ReadTokens(listFile, names);
    const std::size_t alreadyListed = static_cast<std::size_t>(analysis.imageFileCount);
    if (names.empty()) {
        problem = Format(Messages::kListEmpty, {listFile});
        return {};
    }
    if (alreadyListed + names.size() > vellumor::kMaxImageFiles) {
        problem = Format(Messages::kListTooLong,
                         {listFile, std::to_string(names.size()), std::to_string(vellumor::kMaxImageFiles - alreadyListed)});
        return {};
    }
    analysis.LoadInputImageFileText(listFile.c_str());
    const fs::path folder = fs::path(listFile).parent_path();
    std::vector<ImageEntry> entries;
    for (int i = static_cast<int>(alreadyListed); i < analysis.imageFileCount; ++i) {
        const std::string name = analysis.imageFileList[i];
        const fs::path path(name);
        entries.push_back({name, path.is_absolute() ? name : (folder / path).lexically_normal().string()});
    }
    return entries;
}
