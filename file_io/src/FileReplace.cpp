#include "file_io/FileReplace.h"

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
#include <new>
#include <random>

namespace file_io {
namespace {

constexpr int kMaxLinkDepth = 40; // as the kernel's own limit on nested links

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

/* The file a path names after following every symbolic link, whether that file exists or not;
   empty when the links nest too deep or cannot be read. */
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

/* The start of the temporary names of writes of this file: prefix and name hash (FNV-1a). */
std::string TemporaryStem(const std::string& target, const std::string& prefix) {
    std::uint32_t hash = 2166136261u;
    for (const unsigned char c : NameOf(target)) hash = (hash ^ c) * 16777619u;
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(hash));
    return prefix + hex + "-";
}

/* Removes the temporary files of earlier writes of this file whose process is gone: regular files
   of this user only, never one of a process that still runs (a write under way). */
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

bool WriteAll(int fd, const void* data, std::size_t size) {
    const char* bytes = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t wrote = ::write(fd, bytes + done, size - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

/* Makes the rename itself durable; the new file is complete whatever this gives. */
void SyncFolder(const std::string& folder) {
    Descriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() >= 0) ::fsync(directory.get());
}

Outcome Replace(const std::string& path, const void* data, std::size_t size, const std::string& prefix) {
    if (path.empty()) return Outcome::NotRegular;
    const std::string target = FollowLinks(path);
    if (target.empty()) return Outcome::NotRegular;
    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode)) return Outcome::NotRegular;

    const std::string folder = DirectoryOf(target);
    const std::string stem = TemporaryStem(target, prefix);
    RemoveLeftovers(folder, stem);
    std::string temporary;
    Descriptor file(CreateTemporary(folder, stem, temporary));
    if (file.get() < 0) return Outcome::FolderRefused;

    bool ok = true;
    if (exists) {
        ok = ::fchmod(file.get(), old.st_mode & 07777) == 0;
        if (ok && ::fchown(file.get(), old.st_uid, old.st_gid) != 0) {
            // Another owner cannot be given away by an ordinary user; the mode still carries over.
        }
    }
    ok = ok && WriteAll(file.get(), data, size) && ::fsync(file.get()) == 0;
    ok = file.close() && ok;
    ok = ok && ::rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(temporary.c_str());
        return Outcome::WriteFailed;
    }
    SyncFolder(folder);
    return Outcome::Replaced;
}

} // namespace

Outcome ReplaceFile(const std::string& path, const void* data, std::size_t size, const std::string& prefix) {
    try {
        return Replace(path, data, size, prefix);
    } catch (const std::bad_alloc&) {
        return Outcome::WriteFailed; // no memory for a name: nothing was written
    }
}

} // namespace file_io
