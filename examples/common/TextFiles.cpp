/*
 * Reads whole text files through file_io::ReadRegularFile under one size limit, and builds tokens
 * and then numbers on top of that. ReadNumbers holds the loop that ReadReals and ReadWholeNumbers
 * share; they differ only in the parser they pass. Results are appended to the caller's vectors,
 * which are not cleared first.
 */
#include "TextFiles.h"

#include <fstream>
#include <iterator>
#include <locale>
#include <optional>
#include <sstream>

#include "ArgumentParser.h"
#include "FileChecks.h"
#include "Messages.h"
#include "TextFormat.h"
#include "file_io/RegularFile.h"

bool ReadTokens(const std::string& path, std::vector<std::string>& tokens) {
    std::string text;
    if (!ReadWholeFile(path, text)) return false;
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    std::string token;
    while (in >> token) tokens.push_back(token);
    return true;
}

bool ReadWholeFile(const std::string& path, std::string& text) {
    return file_io::ReadRegularFile(path.c_str(), kMaxHostTextBytes, text) == file_io::ReadOutcome::Read;
}

std::string ReadHostTextFile(const char* what, const std::string& path, std::string& text) {
    // Asked first for its ready-made message; the outcomes below still cover a file that changes
    // between this check and the read.
    std::string problem = UnreadableFileProblem(what, path);
    if (!problem.empty()) return problem;
    switch (file_io::ReadRegularFile(path.c_str(), kMaxHostTextBytes, text)) {
    case file_io::ReadOutcome::Read: return "";
    case file_io::ReadOutcome::NotRegular: return Format(Messages::kFileProblem, {what, path, Messages::kFileNotRegular});
    case file_io::ReadOutcome::TooLarge:
        // The limit is shown in MiB: 256 << 20 bytes shifted back by 20 gives 256.
        return Format(Messages::kFileProblem,
                      {what, path, Format(Messages::kFileTooLarge, {std::to_string(kMaxHostTextBytes >> 20)})});
    case file_io::ReadOutcome::Missing:
    case file_io::ReadOutcome::Failed: break;
    }
    return Format(Messages::kFileProblem, {what, path, Messages::kFileUnreadable});
}

namespace {

/* Converts every token of a file with parse, which gives an empty optional for a bad token. */
template <typename Number, typename Parse>
bool ReadNumbers(const std::string& path, std::vector<Number>& values, std::string& badToken, Parse parse) {
    std::vector<std::string> tokens;
    // Cleared before reading, so false with an empty badToken means that the file could not be
    // read.
    badToken.clear();
    if (!ReadTokens(path, tokens)) return false;
    for (const std::string& token : tokens) {
        const std::optional<Number> value = parse(token);
        if (!value) {
            // The numbers before the bad token stay in values: "1 2 x 4" leaves 1 and 2, with
            // badToken "x".
            badToken = token;
            return false;
        }
        values.push_back(*value);
    }
    return true;
}

}  // namespace

bool ReadReals(const std::string& path, std::vector<double>& values, std::string& badToken) {
    return ReadNumbers(path, values, badToken, ParseReal);
}

bool ReadWholeNumbers(const std::string& path, std::vector<long>& values, std::string& badToken) {
    // The bounds are symmetric and fit a 32-bit long, so the range is the same on platforms where
    // long is wider.
    return ReadNumbers(path, values, badToken,
                       [](const std::string& token) { return ParseWholeNumber(token, -2147483647L, 2147483647L); });
}

bool WriteTextFile(const std::string& path, const std::string& text) {
    // Binary mode keeps line ends as they are in text, with no translation on any platform.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();  // flushes: a write the disk refused shows here
    // A failed write leaves the stream's fail state set, so this one test covers both the write
    // and the close.
    return !out.fail();
}
