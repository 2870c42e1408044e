// Whole-file replacement through a temporary file and a rename, with an in-place
// write where no temporary file can be made.
//
// Temporary files are named ".cindrel-HHHHHHHH-PID-XXXXXX" in the target's own
// folder: H is a hash of the target's name (so a save finds only the leftovers of
// saves of the same file), PID the saving process (so a leftover whose process is
// gone can be told from a save still under way) and X six random characters. The
// name is short whatever the target's name, so it never passes the file system's
// limit on a name.
#include "FileReplace.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>

namespace cindrel {

namespace {

constexpr int kMaxLinkDepth = 40;  // as the kernel's own limit on nested links
constexpr char kTemporaryPrefix[] = ".cindrel-";

/* Closes a descriptor when it goes. */
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    /* Closes now; false when the close reported an error (a write that failed late). */
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

std::string DirectoryOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

/* The file a path names after following every symbolic link, whether that file exists or
   not; empty when the links nest too deep or cannot be read. */
std::string FollowLinks(std::string path) {
    for (int depth = 0; depth < kMaxLinkDepth; ++depth) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
        std::string target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) return "";
        target.resize(static_cast<std::size_t>(length));
        path = target[0] == '/' ? target : DirectoryOf(path) + "/" + target;
    }
    return "";
}

/* The start of the temporary names of saves of this file: prefix and name hash (FNV-1a). */
std::string TemporaryStem(const std::string& target) {
    std::uint32_t hash = 2166136261u;
    for (const unsigned char c : NameOf(target)) hash = (hash ^ c) * 16777619u;
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(hash));
    return std::string(kTemporaryPrefix) + hex + "-";
}

/* Removes the temporary files of earlier saves of this file whose process is gone: regular
   files of this user only, never one of a process that still runs (a save under way). */
void RemoveLeftovers(const std::string& folder, const std::string& stem) {
    std::unique_ptr<DIR, int (*)(DIR*)> directory(::opendir(folder.c_str()), ::closedir);
    if (!directory) return;
    const pid_t self = ::getpid();
    while (const dirent* entry = ::readdir(directory.get())) {
        const std::string name = entry->d_name;
        if (name.compare(0, stem.size(), stem) != 0) continue;
        char* end = nullptr;
        const long pid = std::strtol(name.c_str() + stem.size(), &end, 10);
        if (end == nullptr || *end != '-' || pid <= 0 || pid == self) continue;
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        const std::string path = folder + "/" + name;
        struct stat info {};
        if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid()) {
            ::unlink(path.c_str());
        }
    }
}

/* Six characters for a temporary name; uniqueness itself comes from O_EXCL. */
std::string RandomSuffix() {
    static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::minstd_rand generator(static_cast<unsigned>(
        std::chrono::steady_clock::now().time_since_epoch().count() ^ (static_cast<long long>(::getpid()) << 16)));
    std::string suffix(6, 'a');
    for (char& c : suffix) c = kAlphabet[generator() % (sizeof kAlphabet - 1)];
    return suffix;
}

/* Creates a new temporary file for the stem in folder; -1 (errno set) when none can be made. */
int CreateTemporary(const std::string& folder, const std::string& stem, std::string& temporary) {
    for (int attempt = 0; attempt < 32; ++attempt) {
        temporary = folder + "/" + stem + std::to_string(::getpid()) + "-" + RandomSuffix();
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

bool WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = ::pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

/* Writes text into the existing file itself: its room is reserved before the first byte
   changes, so a full disk leaves the old content; a write that still fails is reported. */
bool WriteInPlace(const std::string& target, const std::string& text) {
    Descriptor file(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW));
    if (file.get() < 0) return false;
    struct stat info {};
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    if (!text.empty()) {
        const int reserved = ::posix_fallocate(file.get(), 0, static_cast<off_t>(text.size()));
        if (reserved != 0 && reserved != EOPNOTSUPP && reserved != EINVAL) return false;
    }
    const bool ok = WriteAll(file.get(), text) && ::ftruncate(file.get(), static_cast<off_t>(text.size())) == 0 &&
                    ::fsync(file.get()) == 0;
    return file.close() && ok;
}

/* Makes the rename itself durable; the new file is complete whatever this gives. */
void SyncFolder(const std::string& folder) {
    Descriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() >= 0) ::fsync(directory.get());
}

}  // namespace

bool ReplaceFile(const std::string& path, const std::string& text) {
    if (path.empty()) return false;
    const std::string target = FollowLinks(path);
    if (target.empty()) return false;
    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode)) return false;  // a device, folder or pipe is never replaced

    const std::string folder = DirectoryOf(target);
    const std::string stem = TemporaryStem(target);
    RemoveLeftovers(folder, stem);
    std::string temporary;
    Descriptor file(CreateTemporary(folder, stem, temporary));
    if (file.get() < 0) return exists && WriteInPlace(target, text);

    bool ok = true;
    if (exists) {
        ok = ::fchmod(file.get(), old.st_mode & 07777) == 0;
        if (ok && ::fchown(file.get(), old.st_uid, old.st_gid) != 0) {
            // Another owner cannot be given away by an ordinary user; the mode still carries over.
        }
    }
    ok = ok && WriteAll(file.get(), text) && ::fsync(file.get()) == 0;
    ok = file.close() && ok;
    ok = ok && ::rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(temporary.c_str());
        return false;
    }
    SyncFolder(folder);
    return true;
}

}  // namespace cindrel
