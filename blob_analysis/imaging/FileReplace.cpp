// Temporary files are named ".vellumor-PID-XXXXXX" in the target's folder: short
// whatever the target's name, and telling by PID whether their writer still runs.
#include "FileReplace.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <random>

namespace ImagingLibrary::detail {
namespace {

// Replaces a file by writing the new bytes to a temporary file in the target's folder and renaming
// it over the target, so that opening the path gives the old content or the new, not a mixture.
// ReplaceFile first resolves symbolic links, since a rename would otherwise replace the link
// itself, and clears leftovers of dead processes. The rename comes last, once the bytes are
// written, synced and closed; if a step fails after the temporary exists, it is unlinked and the
// target keeps its content.
constexpr int kMaxLinkDepth = 40;
constexpr char kTemporaryPrefix[] = ".vellumor-";

// "a.bmp" gives ".", "/a.bmp" gives "/" and "/x/a.bmp" gives "/x".
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

/* The file a path names once every symbolic link is followed; empty when links nest too deep. */
std::string FollowLinks(std::string path) {
    for (int depth = 0; depth < kMaxLinkDepth; ++depth) {
        struct stat info {};
        // A path that does not exist ends the walk too, so a new file, or the missing target of a
        // link, can still be created.
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
        // One byte more than the reported length: readlink cuts silently, so a full buffer means
        // the target may be incomplete, and the path is refused.
        std::string target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) return "";
        target.resize(static_cast<std::size_t>(length));
        // A relative target counts from the link's folder: "/a/b" pointing to "c" becomes "/a/c".
        path = target[0] == '/' ? target : FolderOf(path) + "/" + target;
    }
    return "";
}

/* Removes this user's temporary files in folder whose writing process is gone. */
void RemoveLeftovers(const std::string& folder) {
    std::unique_ptr<DIR, int (*)(DIR*)> directory(::opendir(folder.c_str()), ::closedir);
    if (!directory) return;
    const std::size_t prefix = sizeof kTemporaryPrefix - 1;
    while (const dirent* entry = ::readdir(directory.get())) {
        const std::string name = entry->d_name;
        if (name.compare(0, prefix, kTemporaryPrefix) != 0) continue;
        char* end = nullptr;
        const long pid = std::strtol(name.c_str() + prefix, &end, 10);
        if (end == nullptr || *end != '-' || pid <= 0 || pid == ::getpid()) continue;
        // Signal 0 only tests whether the process exists. Any error but ESRCH, such as EPERM for
        // another user's process, leaves the file in place.
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        const std::string path = folder + "/" + name;
        struct stat info {};
        if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid()) {
            ::unlink(path.c_str());
        }
    }
}

int CreateTemporary(const std::string& folder, std::string& temporary) {
    static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::minstd_rand generator(static_cast<unsigned>(
        std::chrono::steady_clock::now().time_since_epoch().count() ^ (static_cast<long long>(::getpid()) << 16)));
    for (int attempt = 0; attempt < 32; ++attempt) {
        std::string suffix(6, 'a');
        for (char& c : suffix) c = kAlphabet[generator() % (sizeof kAlphabet - 1)];
        temporary = folder + "/" + kTemporaryPrefix + std::to_string(::getpid()) + "-" + suffix;
        // O_EXCL refuses a name already taken, so another writer's file is not opened. Only that
        // case draws a new suffix; other errors return -1 at once.
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

bool WriteAll(int fd, const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // One call may take only part of the bytes; the loop goes on from there.
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

} // namespace

bool ReplaceFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    const std::string target = FollowLinks(path);
    if (target.empty()) return false;
    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode)) return false;
    const std::string folder = FolderOf(target);
    RemoveLeftovers(folder);
    std::string temporary;
    const int fd = CreateTemporary(folder, temporary);
    if (fd < 0) return false;
    // The rename brings in a new inode, so the old file's permission bits are copied to it first.
    bool ok = !exists || ::fchmod(fd, old.st_mode & 07777) == 0;
    ok = ok && WriteAll(fd, bytes) && ::fsync(fd) == 0;
    // The descriptor is closed even after a failure, and a failing close prevents the rename.
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) ::unlink(temporary.c_str());
    return ok;
}

} // namespace ImagingLibrary::detail
