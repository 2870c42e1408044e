/*
 * File and text helpers that keep no state between calls. AsText() and SplitAtBar() return views
 * into the caller's bytes, which must outlive them, while Tokens() and Lines() return copies.
 */
#include "HarnessSupport.h"

#include <cstdio>
#include <fstream>
#include <iterator>

namespace fuzzing {

namespace {

// A fixed set of characters, because std::isspace follows the current locale and is undefined for
// negative char values.
bool IsCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

bool WriteFile(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a late write error still shows in the returned state.
    out.close();
    return static_cast<bool>(out);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool FileExists(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return in.is_open();
}

void RemoveFile(const std::string& path) {
    std::remove(path.c_str());
}

std::string_view AsText(const std::uint8_t* data, std::size_t size) {
    // An empty input may come with a null pointer, which is not used here.
    return size == 0 ? std::string_view() : std::string_view(reinterpret_cast<const char*>(data), size);
}

std::pair<std::string_view, std::string_view> SplitAtBar(std::string_view text) {
    const std::size_t bar = text.find('|');
    if (bar == std::string_view::npos) {
        return {text, text};
    }
    // Later bars stay in the second part: "a|b|c" gives "a" and "b|c".
    return {text.substr(0, bar), text.substr(bar + 1)};
}

std::vector<std::string> Tokens(std::string_view text) {
    std::vector<std::string> tokens;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && IsCSpace(text[i])) {
            ++i;
        }
        const std::size_t start = i;
        while (i < text.size() && !IsCSpace(text[i])) {
            ++i;
        }
        // Trailing white space leaves start at the end of the text, and no empty token is added.
        if (i > start) {
            tokens.emplace_back(text.substr(start, i - start));
        }
    }
    return tokens;
}

std::vector<std::string> Lines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        lines.emplace_back(text.substr(start, end - start));
        // Empty lines in between are kept: "a\n\nb\n" gives "a", "" and "b".
        start = end + 1;
    }
    return lines;
}

} // namespace fuzzing
