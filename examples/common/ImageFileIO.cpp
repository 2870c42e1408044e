#include "ImageFileIO.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <new>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "ImageEncoders.h"

namespace {

/* Writes all bytes to a descriptor; false on the first failed write. */
bool WriteAll(int descriptor, const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(descriptor, bytes.data() + done, bytes.size() - done);
        if (written <= 0) return false;
        done += static_cast<std::size_t>(written);
    }
    return true;
}

/* Creates a new file beside target under a name of its own, with the mode the user's umask gives
   (the system applies it; asking for the umask would change it for every thread meanwhile). */
int CreateTemporary(const std::filesystem::path& target, std::string& name) {
    static std::atomic<unsigned> serial{0};
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = (folder / ("." + target.filename().string() + "." + std::to_string(::getpid()) + "-" +
                          std::to_string(serial.fetch_add(1)))).string();
        const int descriptor = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor >= 0 || errno != EEXIST) return descriptor;
    }
    return -1;
}

/* Puts bytes at path by way of a temporary file beside it and a rename. */
bool ReplaceWith(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::string temporary;
    const int descriptor = CreateTemporary(std::filesystem::path(path), temporary);
    if (descriptor < 0) return false;
    const bool written = WriteAll(descriptor, bytes);
    const bool closed = ::close(descriptor) == 0;
    if (written && closed && std::rename(temporary.c_str(), path.c_str()) == 0) return true;
    ::unlink(temporary.c_str());
    return false;
}

}  // namespace

bool EncodeImage(const std::string& extension, const cv::Mat& picture, std::vector<std::uint8_t>& bytes) {
    if (extension == ".png") return EncodePng(picture, bytes);
    if (extension == ".bmp") return EncodeGreyBmp(picture, bytes);
    return false;
}

bool WriteImage(const std::string& path, const cv::Mat& picture) {
    std::vector<std::uint8_t> bytes;
    return EncodeImage(std::filesystem::path(path).extension().string(), picture, bytes) && ReplaceWith(path, bytes);
}
