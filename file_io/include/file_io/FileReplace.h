// Replacing a file's whole content so that it is never left half written. Both
// libraries write their files through it (vellumor the analysed image, cindrel
// the parameter file and "result.txt"); it is linked into each of them and
// exports nothing.
//
// The new content goes into a new file beside the target, with a short name of
// its own (prefix, a hash of the target's name, the writing process's PID, six
// random characters), which is flushed to disk and renamed over the target;
// then the folder is flushed so that the rename itself lasts. Whatever happens
// meanwhile, the file is the old one or the new one. Where no new file can be
// made beside the target (a folder the user may not write), nothing is written:
// writing the target in place could leave a mix of old and new after a kill.
#ifndef FILE_IO_FILE_REPLACE_H
#define FILE_IO_FILE_REPLACE_H

#include <cstddef>
#include <string>

namespace file_io {

/* How a replacement ended. */
enum class Outcome {
    Replaced,       //!< the file holds the new content
    NotRegular,     //!< the path names a device, folder or pipe, or links nest too deep: never replaced
    FolderRefused,  //!< no new file can be made in the target's folder: the old file is untouched
    WriteFailed,    //!< writing or flushing failed (a full disk, a file-size limit): the old file is untouched
};

/* Makes size bytes at data the whole content of the file at path (created when missing, with the
   mode 0666 less the umask; an existing file keeps its mode and, where the user may give it, its
   owner). A symbolic link is followed: the link stays and the file it names is replaced.
   Temporary files that earlier writes of the same file left behind, and whose process is gone,
   are removed first (regular files of this user only); those of other files are left alone.
   prefix starts the temporary names (".vellumor-", ".cindrel-"). */
Outcome ReplaceFile(const std::string& path, const void* data, std::size_t size, const std::string& prefix);

} // namespace file_io

#endif
