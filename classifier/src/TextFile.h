// Whole-file reading for the text formats of the classifier. Opening a file
// and parsing its text are kept apart, so the parsers can be fed from memory.
#ifndef CINDREL_TEXT_FILE_H
#define CINDREL_TEXT_FILE_H

#include <cstdio>
#include <memory>
#include <string>

namespace cindrel {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

/* Reads the whole file into text; false when it cannot be opened or read. */
inline bool ReadTextFile(const char* path, std::string& text) {
    if (path == nullptr) return false;
    FilePtr file(std::fopen(path, "rb"));
    if (!file) return false;
    std::string content;
    char chunk[65536];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) content.append(chunk, got);
    if (std::ferror(file.get())) return false;
    text.swap(content);
    return true;
}

}  // namespace cindrel

#endif
