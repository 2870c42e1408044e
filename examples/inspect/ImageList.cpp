/*
 * Checks an image list file before the analysis loads it, then pairs each name the analysis took
 * over with a path resolved against the list's own folder; on a problem it sets the text and
 * returns no entries.
 */
#include "ImageList.h"

#include <filesystem>

#include "FileChecks.h"
#include "Messages.h"
#include "TextFiles.h"
#include "TextFormat.h"
#include "vellumor/BlobAnalysis.h"
#include "vellumor/Limits.h"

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
    // Returns just the names this call added: with 3 listed before and 2 in the file, i takes the
    // values 3 and 4.
    for (int i = static_cast<int>(alreadyListed); i < analysis.imageFileCount; ++i) {
        const std::string name = analysis.imageFileList[i];
        const fs::path path(name);
        // With the list at lists/a.txt, the name ../img/p.tif becomes img/p.tif.
        entries.push_back({name, path.is_absolute() ? name : (folder / path).lexically_normal().string()});
    }
    return entries;
}
