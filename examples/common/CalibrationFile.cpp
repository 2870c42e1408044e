/*
 * Reads and writes calibration settings through the library and converts the mask path on the way.
 * In memory a relative mask has been joined to the calibration file's folder; on disk it is stored
 * relative to that folder, so the file and its mask can move together. Reading checks the file
 * first, so that problem names the file in either kind of failure.
 */
#include "CalibrationFile.h"

#include <filesystem>
#include <system_error>

#include "FileChecks.h"
#include "Messages.h"
#include "TextFiles.h"
#include "TextFormat.h"

namespace fs = std::filesystem;

namespace {

fs::path FolderOf(const std::string& file) {
    const fs::path folder = fs::path(file).parent_path();
    // A bare file name has an empty parent path; "." stands for the current folder.
    return folder.empty() ? fs::path(".") : folder;
}

}  // namespace

const char* DirectionName(int direction) { return vellumor::DirectionName(direction); }

std::optional<int> DirectionFromName(const std::string& name) {
    const int direction = vellumor::DirectionFromName(name);
    // The library marks an unknown name with a negative number.
    if (direction < 0) return std::nullopt;
    return direction;
}

std::optional<vellumor::CalibrationSettings> ReadCalibrationFile(const std::string& path, std::string& problem) {
    problem = UnreadableFileProblem(Messages::kWhatConfig, path);
    if (!problem.empty()) return std::nullopt;
    vellumor::CalibrationSettings settings;
    if (!vellumor::ReadCalibrationFile(path.c_str(), settings, problem)) {
        problem = Format(Messages::kFileProblem, {Messages::kWhatConfig, path, problem});
        return std::nullopt;
    }
    if (!settings.mask.empty() && fs::path(settings.mask).is_relative()) {
        // For "cfg/a.txt" and the mask "../m.png" this gives "m.png". The step works on the text
        // alone and does not look at the disk.
        settings.mask = (FolderOf(path) / settings.mask).lexically_normal().string();
    }
    return settings;
}

bool WriteCalibrationFile(const std::string& path, vellumor::CalibrationSettings settings) {
    if (!settings.mask.empty()) {
        std::error_code error;
        // Without symbolic links, "cfg/a.txt" and the mask "img/m.png" give "../img/m.png". If
        // this reports an error, the mask is written as the caller gave it. settings is a copy, so
        // the caller's mask stays as it was.
        const fs::path relative = fs::proximate(fs::absolute(settings.mask, error), fs::absolute(FolderOf(path), error), error);
        if (!error && !relative.empty()) settings.mask = relative.string();
    }
    return vellumor::WriteCalibrationFile(path.c_str(), settings);
}
