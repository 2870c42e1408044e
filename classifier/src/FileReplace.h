// The parameter file and "result.txt" replace the old file whole or not at all,
// through the replacement both libraries share (file_io).
#ifndef CINDREL_FILE_REPLACE_H
#define CINDREL_FILE_REPLACE_H

#include <string>

#include "file_io/FileReplace.h"

namespace cindrel {

/* Makes text the whole content of the file at path, created when missing as "w+" would
   (file_io::ReplaceFile, temporary files named ".cindrel-..."); false when the file was not
   replaced. */
inline bool ReplaceFile(const std::string& path, const std::string& text) {
    return file_io::ReplaceFile(path, text.data(), text.size(), ".cindrel-") == file_io::Outcome::Replaced;
}

}  // namespace cindrel

#endif
