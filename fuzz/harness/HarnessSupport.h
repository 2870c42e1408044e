// Small helpers shared by the harnesses: writing an input to a file, reading a
// file back, splitting an input in two, and collecting the first failed check.
#ifndef FUZZ_HARNESS_SUPPORT_H
#define FUZZ_HARNESS_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fuzzing {

/* Writes bytes to a file (binary, replacing it); false when it cannot be written. */
bool WriteFile(const std::string& path, std::string_view bytes);

/* The whole content of a file, or "" when it cannot be read. */
std::string ReadFile(const std::string& path);

/* True when the file exists. */
bool FileExists(const std::string& path);

/* Removes a file if it exists. */
void RemoveFile(const std::string& path);

/* The input as text. */
std::string_view AsText(const std::uint8_t* data, std::size_t size);

/* Splits a text at its first '|': the part before and the part after. Without a '|'
   both parts are the whole text, so one file serves as both. */
std::pair<std::string_view, std::string_view> SplitAtBar(std::string_view text);

/* The white-space separated tokens of a text, as the "C" locale separates them. */
std::vector<std::string> Tokens(std::string_view text);

/* The lines of a text without their line ends; a final line end adds no empty line. */
std::vector<std::string> Lines(std::string_view text);

/* Records the first check that failed; empty failure() means every check held. */
class Checks {
public:
    /* Records what when ok is false and nothing failed before. */
    void Require(bool ok, const std::string& what) {
        if (!ok && failure_.empty()) {
            failure_ = what;
        }
    }
    bool failed() const { return !failure_.empty(); }
    const std::string& failure() const { return failure_; }

private:
    std::string failure_;
};

} // namespace fuzzing

#endif
