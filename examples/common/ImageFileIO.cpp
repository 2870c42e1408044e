#include "ImageFileIO.h"

#include <cstdio>
#include <filesystem>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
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

/* The mode a new file gets from the user's umask. */
mode_t NewFileMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

/* Puts bytes at path by way of a temporary file beside it and a rename. */
bool ReplaceWith(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    const std::filesystem::path target(path);
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    const int descriptor = ::mkstemp(pattern.data());
    if (descriptor < 0) return false;
    const bool written = ::fchmod(descriptor, NewFileMode()) == 0 && WriteAll(descriptor, bytes);
    const bool closed = ::close(descriptor) == 0;
    if (written && closed && std::rename(pattern.c_str(), path.c_str()) == 0) return true;
    ::unlink(pattern.c_str());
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
