#include "file_io/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

namespace file_io {
namespace {

/* Closes a descriptor when it goes. */
struct Closer {
    int fd;
    ~Closer() {
        if (fd >= 0) ::close(fd);
    }
};

ReadOutcome ReadOpened(int fd, std::size_t maxBytes, std::string& text) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return ReadOutcome::Failed;
    if (!S_ISREG(info.st_mode)) return ReadOutcome::NotRegular;
    if (static_cast<std::size_t>(info.st_size) > maxBytes) return ReadOutcome::TooLarge;
    std::string content;
    content.reserve(static_cast<std::size_t>(info.st_size));
    char chunk[65536];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return ReadOutcome::Failed;
        if (got == 0) break;
        // The file may grow while it is read: the cap holds for what is read, too.
        if (content.size() + static_cast<std::size_t>(got) > maxBytes) return ReadOutcome::TooLarge;
        content.append(chunk, static_cast<std::size_t>(got));
    }
    text.swap(content);
    return ReadOutcome::Read;
}

} // namespace

ReadOutcome ReadRegularFile(const char* path, std::size_t maxBytes, std::string& text) {
    if (path == nullptr) return ReadOutcome::Missing;
    // Without O_NONBLOCK, opening a FIFO waits for a writer; the descriptor is only looked at
    // (fstat) before a regular file is read, which O_NONBLOCK does not change.
    const Closer file{::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    if (file.fd < 0) return ReadOutcome::Missing;
    try {
        return ReadOpened(file.fd, maxBytes, text);
    } catch (const std::bad_alloc&) {
        return ReadOutcome::Failed;
    }
}

bool IsRegularFile(const char* path) {
    struct stat info {};
    return path != nullptr && ::stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace file_io
