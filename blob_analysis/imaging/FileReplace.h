// Files the layer writes (the exported image) replace the old file whole or
// not at all: a full disk or a killed process leaves the old file as it was.
#ifndef VELLUMOR_IMAGING_FILE_REPLACE_H
#define VELLUMOR_IMAGING_FILE_REPLACE_H

#include <cstdint>
#include <string>
#include <vector>

namespace ImagingLibrary::detail {

/* Makes bytes the whole content of the file at path: written into a new file beside it, flushed
   to disk and renamed over it. A symbolic link is followed (the link stays, the file it names is
   replaced); anything but a regular file is never replaced. Temporary files of earlier writes
   whose process is gone are removed first. False when nothing was written. */
bool ReplaceFile(const std::string& path, const std::vector<std::uint8_t>& bytes);

} // namespace ImagingLibrary::detail

#endif
