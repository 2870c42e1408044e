// Files the layer writes (the exported image) replace the old file whole or
// not at all, through the replacement both libraries share (file_io).
#ifndef VELLUMOR_IMAGING_FILE_REPLACE_H
#define VELLUMOR_IMAGING_FILE_REPLACE_H

#include <cstdint>
#include <string>
#include <vector>

#include "file_io/FileReplace.h"

namespace ImagingLibrary::detail {

/* Makes bytes the whole content of the file at path (file_io::ReplaceFile, temporary files
   named ".vellumor-..."); false when the file was not replaced. */
inline bool ReplaceFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    return file_io::ReplaceFile(path, bytes.data(), bytes.size(), ".vellumor-") ==
           file_io::Outcome::Replaced;
}

} // namespace ImagingLibrary::detail

#endif
