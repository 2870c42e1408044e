// Parsing the feature list, the rule file and the image list from their text.
#include "TextFormats.h"

#include "file_io/RegularFile.h"
#include "vellumor/Limits.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>

#include "TextBuffer.h"
#include "vellumor/Limits.h"

namespace TextFormats {
namespace {

/* Bytes of a row of featureNames. */
constexpr std::size_t kFeatureNameSize = sizeof(BlobAnalysis::featureNames[0]);
/* What every rule key and value holds before a token is stored into it. */
constexpr const char* kRuleFill = "       ";

/* Copies a name into a new array owned by the object's image list; null when memory is short. */
char* NewName(std::string_view name) {
    // The extra byte holds the terminator. ParseImageList releases entries with delete[], so the
    // name has to come from new[].
    char* copy = new (std::nothrow) char[name.size() + 1];
    if (copy != nullptr) {
        std::memcpy(copy, name.data(), name.size());
        copy[name.size()] = '\0';
    }
    return copy;
}

} // namespace

// Skips blanks, then takes characters up to the next blank: for "  ab c" from position 0 it
// returns "ab" and leaves position at 4. The result is a view into text, which must outlive it. An
// empty result can only mean the end, which is what ends the callers' loops.
std::string_view NextToken(std::string_view text, std::size_t& position) {
    while (position < text.size() && IsBlank(text[position])) {
        ++position;
    }
    const std::size_t start = position;
    while (position < text.size() && !IsBlank(text[position])) {
        ++position;
    }
    return text.substr(start, position - start);
}

// Only the first "=" splits, so "A=b=c" gives key "A" and value "b=c". "A=" has an empty value but
// hasValue true, unlike plain "A".
RuleEntry SplitRuleEntry(std::string_view token) {
    const std::size_t equals = token.find('=');
    if (equals == std::string_view::npos) {
        return {token, {}, false};
    }
    return {token.substr(0, equals), token.substr(equals + 1), true};
}

// Every outcome other than Read becomes false, so callers cannot tell why a read failed.
bool ReadTextFile(const char* path, std::string& text) {
    return file_io::ReadRegularFile(path, vellumor::kMaxTextFileBytes, text) == file_io::ReadOutcome::Read;
}

void ParseFeatureList(BlobAnalysis& analysis, std::string_view text) {
    analysis.featureCount = 0;
    std::size_t position = 0;
    // The count is tested before each store, so tokens past kMaxFeatures are ignored and no row
    // beyond the last is written.
    for (std::string_view name = NextToken(text, position);
         !name.empty() && static_cast<std::size_t>(analysis.featureCount) < vellumor::kMaxFeatures;
         name = NextToken(text, position)) {
        TextBuffer::Copy(analysis.featureNames[analysis.featureCount], kFeatureNameSize, name);
        ++analysis.featureCount;
    }
}

void ParseRuleFile(BlobAnalysis& analysis, std::string_view text) {
    for (std::size_t line = 0; line < vellumor::kRuleEntries; ++line) {
        // Filling all entries first keeps a shorter file from leaving keys of the previous one
        // behind. The fill is all blanks, which no token can contain, so it never equals a key
        // read from a file.
        TextBuffer::Copy(analysis.ruleKeys[line], TextBuffer::kSize, kRuleFill);
        TextBuffer::Copy(analysis.ruleValues[line], TextBuffer::kSize, kRuleFill);
    }
    std::size_t position = 0;
    for (std::size_t line = 0; line < vellumor::kRuleEntries; ++line) {
        const std::string_view token = NextToken(text, position);
        if (token.empty()) {
            break;
        }
        const RuleEntry entry = SplitRuleEntry(token);
        TextBuffer::Copy(analysis.ruleKeys[line], TextBuffer::kSize, entry.key);
        // A token without "=" leaves the fill text in its value buffer.
        if (entry.hasValue) {
            TextBuffer::Copy(analysis.ruleValues[line], TextBuffer::kSize, entry.value);
        }
    }
}

// The count is not reset, so names already in the list stay and new ones follow them.
void ParseImageList(BlobAnalysis& analysis, std::string_view text) {
    std::size_t position = 0;
    while (static_cast<std::size_t>(analysis.imageFileCount) < vellumor::kMaxImageFiles) {
        const std::string_view name = NextToken(text, position);
        if (name.empty()) {
            return;
        }
        // The copy is made before the old entry is released, so running out of memory leaves the
        // slot and the count as they were.
        char* kept = NewName(name);
        if (kept == nullptr) {
            return;
        }
        // A reference to the slot, so that the delete and the assignment below both act on the
        // list itself.
        char*& entry = analysis.imageFileList[analysis.imageFileCount];
        delete[] entry; // an entry a host may have left behind
        entry = kept;
        ++analysis.imageFileCount;
    }
}

} // namespace TextFormats
