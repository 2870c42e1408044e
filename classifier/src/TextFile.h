// Whole-file reading for the text formats of the classifier. Opening a file
// and parsing its text are kept apart, so the parsers can be fed from memory.
#ifndef CINDREL_TEXT_FILE_H
#define CINDREL_TEXT_FILE_H

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

#include "file_io/RegularFile.h"

namespace cindrel {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

/* Reads the whole regular file into text when it holds at most maxBytes bytes; false when it
   cannot be opened or read, is not a regular file (a pipe, a device, a folder) or is larger. */
inline bool ReadTextFile(const char* path, std::size_t maxBytes, std::string& text) {
    return file_io::ReadRegularFile(path, maxBytes, text) == file_io::ReadOutcome::Read;
}

}  // namespace cindrel

#endif
