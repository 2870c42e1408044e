// Image list: the names kept are the text's white-space separated tokens in order
// (a name may be cut to the longest the object keeps), at most 5000 in all, and
// parsing the text a second time appends the same names again. The text goes to
// the parser directly, as the file reader hands it over.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "BlobSupport.h"
#include "HarnessSupport.h"
#include "Harnesses.h"
#include "TextFormats.h"
#include "vellumor/Limits.h"

namespace fuzzing {

namespace {

constexpr int kMaxNames = static_cast<int>(vellumor::kMaxImageFiles);

bool HasCSpace(const char* text) {
    return std::strpbrk(text, " \t\n\v\f\r") != nullptr;
}

void CheckNames(const BlobAnalysis& analysis, const std::vector<std::string>& tokens, bool compareTokens,
                Checks& checks) {
    for (int i = 0; i < analysis.imageFileCount; ++i) {
        const char* name = analysis.imageFileList[i];
        checks.Require(name != nullptr, "entry " + std::to_string(i) + " is null");
        if (checks.failed()) {
            return;
        }
        const std::size_t length = std::strlen(name);
        checks.Require(!HasCSpace(name), "entry " + std::to_string(i) + " holds a blank");
        if (compareTokens && !tokens.empty()) {
            checks.Require(length > 0, "entry " + std::to_string(i) + " is empty");
            const std::string& token = tokens[static_cast<std::size_t>(i) % tokens.size()];
            checks.Require(token.compare(0, length, name) == 0 && length <= token.size(),
                           "entry " + std::to_string(i) + " is not the file's name at its place");
        }
    }
}

} // namespace

std::string CheckImageList(const std::uint8_t* data, std::size_t size) {
    Checks checks;
    const std::string_view text = AsText(data, size);
    const std::vector<std::string> tokens = Tokens(text);
    const bool plainText = text.find('\0') == std::string_view::npos;
    const ObjectCounts before = LiveObjects();
    {
        BlobAnalysis analysis;
        TextFormats::ParseImageList(analysis, text);
        const int once = analysis.imageFileCount;
        checks.Require(once >= 0 && once <= kMaxNames, "imageFileCount outside 0 to 5000");
        if (plainText) {
            checks.Require(once == std::min<int>(kMaxNames, static_cast<int>(tokens.size())),
                           std::to_string(once) + " names kept of " + std::to_string(tokens.size()));
        }
        TextFormats::ParseImageList(analysis, text);
        const int twice = analysis.imageFileCount;
        checks.Require(twice == std::min(kMaxNames, 2 * once), "a second parse does not append the same names");
        if (!checks.failed()) {
            CheckNames(analysis, tokens, plainText && once == static_cast<int>(tokens.size()), checks);
        }
    }
    checks.Require(LiveObjects() == before, "destruction left imaging objects behind");
    return checks.failure();
}

} // namespace fuzzing
