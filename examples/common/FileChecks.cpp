/*
 * Looks at paths on disk and answers with a reason in words, where an empty string means no
 * problem. ReadableFileProblem narrows down from existence to file type to a trial opening, and
 * UnreadableFileProblem puts its reason into a message. OutputDirectoryProblem does more than
 * look: it creates a directory that is not there.
 */
#include "FileChecks.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "Messages.h"
#include "TextFormat.h"

namespace fs = std::filesystem;

std::string ReadableFileProblem(const std::string& path) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    // A status that could not be determined counts as missing here too. Links are followed, so a
    // dangling one is also missing.
    if (!fs::exists(status)) return Messages::kFileMissing;
    if (fs::is_directory(status)) return Messages::kFileIsDirectory;
    // Opening a pipe would wait for a writer, reading a device might never end.
    if (!fs::is_regular_file(status)) return Messages::kFileNotRegular;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::string(Messages::kFileUnreadable) + " (" + std::strerror(errno) + ")";
    return "";
}

std::string UnreadableFileProblem(const char* what, const std::string& path) {
    const std::string problem = ReadableFileProblem(path);
    return problem.empty() ? "" : Format(Messages::kFileProblem, {what, path, problem});
}

std::string OutputDirectoryProblem(const std::string& path) {
    std::error_code error;
    if (fs::is_directory(path, error)) return "";
    if (fs::exists(path, error)) return Messages::kNotADirectory;
    // Creates missing parents as well. The call resets error, so the test below sees only its
    // result.
    fs::create_directories(path, error);
    if (error) return std::string(Messages::kCannotCreateDirectory) + " (" + error.message() + ")";
    return "";
}
