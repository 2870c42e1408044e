// Reading a file whole, for the libraries' and the hosts' text formats: only
// regular files are read (a pipe, a device or a folder is refused at once, so
// that a FIFO cannot hang a reader and /dev/zero cannot fill the memory), and
// no more than a given number of bytes.
#ifndef FILE_IO_REGULAR_FILE_H
#define FILE_IO_REGULAR_FILE_H

#include <cstddef>
#include <string>

namespace file_io {

/* How reading a file ended. */
enum class ReadOutcome {
    Read,       //!< text holds the whole file
    Missing,    //!< it cannot be opened (missing, not permitted)
    NotRegular, //!< a pipe, device, socket or folder: never read
    TooLarge,   //!< it holds more than the cap
    Failed,     //!< reading failed, or memory ran short
};

/* Reads the regular file at path into text, when it holds at most maxBytes bytes; text is
   changed only when the outcome is Read. A symbolic link is followed. */
ReadOutcome ReadRegularFile(const char* path, std::size_t maxBytes, std::string& text);

/* Whether path names a regular file (a link followed); false for a missing one. */
bool IsRegularFile(const char* path);

} // namespace file_io

#endif
