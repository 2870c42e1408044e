// Image files: size inquiry, loading into an image, and BMP export.
//
// A run inquires a file's width, then its height, then loads it; each thread keeps
// its last decoded file with the bytes it was decoded from, so that the file is
// decoded once, and a file rewritten under the same name (even within the same
// timestamp tick, with the same size) is decoded again. A run holds its files
// (HoldImageFiles), so that the three steps read the file once.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "ImageHeader.h"
#include "ImageObject.h"
#include "ImagingLibrary.h"
#include "PixelPool.h"
#include "Registry.h"

namespace ImagingLibrary {
namespace {

namespace fs = std::filesystem;

/* The path as the host system spells it: "\" separates folders on POSIX systems too. */
fs::path HostPath(const char* fileName) {
    std::string text(fileName);
#ifndef _WIN32
    std::replace(text.begin(), text.end(), '\\', '/');
#endif
    return fs::path(text);
}

/* What reading a file against the bytes kept from the last read found. */
enum class FileBytes {
    Unreadable, //!< the file could not be read; the kept bytes may be partly overwritten
    Same,       //!< the file holds exactly the kept bytes, which are untouched
    Changed,    //!< the kept bytes now hold the file's content
};

/* Reads a file against the bytes of its last reading: piece by piece while they agree (no
   allocation), then the rest straight into the kept buffer. */
FileBytes ReadAgainst(const fs::path& path, bool samePath, std::vector<std::uint8_t>& kept) {
    constexpr std::size_t kPiece = std::size_t{1} << 16;
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return FileBytes::Unreadable;
    const std::streamoff size = in.tellg();
    if (size < 0) return FileBytes::Unreadable;
    in.seekg(0);
    const auto total = static_cast<std::size_t>(size);
    std::size_t offset = 0;
    if (samePath && kept.size() == total) {
        std::vector<char> piece(std::min(kPiece, total));
        while (offset < total) {
            const std::size_t n = std::min(piece.size(), total - offset);
            in.read(piece.data(), static_cast<std::streamsize>(n));
            if (in.gcount() != static_cast<std::streamsize>(n)) return FileBytes::Unreadable;
            const bool agrees = std::memcmp(piece.data(), kept.data() + offset, n) == 0;
            if (!agrees) std::memcpy(kept.data() + offset, piece.data(), n);
            offset += n;
            if (!agrees) break;
            if (offset == total) return FileBytes::Same;
        }
    } else {
        kept.resize(total);
    }
    const auto rest = static_cast<std::streamsize>(total - offset);
    in.read(reinterpret_cast<char*>(kept.data() + offset), rest);
    return in.gcount() == rest ? FileBytes::Changed : FileBytes::Unreadable;
}

/* 16-bit grey to 8-bit by keeping the high byte of every pixel. */
cv::Mat HighBytes(const cv::Mat& wide) {
    cv::Mat narrow(wide.size(), CV_8UC1);
    for (int y = 0; y < wide.rows; ++y) {
        const std::uint16_t* in = wide.ptr<std::uint16_t>(y);
        std::uint8_t* out = narrow.ptr<std::uint8_t>(y);
        for (int x = 0; x < wide.cols; ++x) out[x] = static_cast<std::uint8_t>(in[x] >> 8);
    }
    return narrow;
}

/* A decoded image as 8-bit grey: colour by the luminance weights 0.299 R + 0.587 G + 0.114 B
   (at the file's depth), then 16-bit reduced to its high byte. Empty for anything else. */
cv::Mat ToGrey8(const cv::Mat& decoded) {
    if (decoded.depth() != CV_8U && decoded.depth() != CV_16U) return cv::Mat();
    cv::Mat grey;
    switch (decoded.channels()) {
    case 1: grey = decoded; break;
    case 3: cv::cvtColor(decoded, grey, cv::COLOR_BGR2GRAY); break;
    case 4: cv::cvtColor(decoded, grey, cv::COLOR_BGRA2GRAY); break;
    default: return cv::Mat();
    }
    return grey.depth() == CV_16U ? HighBytes(grey) : grey;
}

/* The last decoded file of this thread and the bytes it was decoded from. */
struct DecodedFile {
    fs::path path;
    std::vector<std::uint8_t> bytes;
    cv::Mat grey; // empty when the file could not be decoded
};

/* Whether this thread holds its image files (HoldImageFiles), and whether its last file was read
   since the hold began. */
struct FileHold {
    bool held = false;
    bool readInHold = false;
};

FileHold& Hold() {
    thread_local FileHold hold;
    return hold;
}

/* The grey pixels of a file, decoded again unless path and content equal the last file's (while
   the thread holds its files, the last file's path suffices). Empty when the file cannot be read. */
cv::Mat GreyPixels(const char* fileName) {
    thread_local DecodedFile cache;
    if (!fileName) return cv::Mat();
    try {
        const fs::path path = HostPath(fileName);
        FileHold& hold = Hold();
        if (hold.held && hold.readInHold && cache.path == path) return cache.grey;
        hold.readInHold = false;
        const FileBytes read = ReadAgainst(path, cache.path == path, cache.bytes);
        if (read == FileBytes::Unreadable || cache.bytes.empty()) {
            cache.path.clear(); // the kept bytes may no longer be the file's
            cache.grey.release();
            return cv::Mat();
        }
        if (read == FileBytes::Changed) {
            cache.path.clear();
            cache.grey.release(); // its buffer can go back to the pool for the new decoding
            cv::Mat decoded;
            decoded.allocator = detail::PixelAllocator();
            // Only a file whose header the layer reads, claiming no more pixels than it decodes.
            if (detail::DecodableSize(cache.bytes.data(), cache.bytes.size()))
                cv::imdecode(cache.bytes, cv::IMREAD_ANYDEPTH | cv::IMREAD_ANYCOLOR, &decoded);
            cache.grey = ToGrey8(decoded);
            // A refused file is looked at anew next time: the pixel limit may have changed.
            if (!cache.grey.empty()) cache.path = path;
        }
        hold.readInHold = hold.held;
        return cache.grey;
    } catch (const std::bad_alloc&) {
    } catch (const cv::Exception&) {
    } catch (const fs::filesystem_error&) {
    }
    cache = DecodedFile{};
    return cv::Mat();
}

/* Writes bytes to a file; false when it cannot be written completely. */
bool WriteBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return !out.fail();
}

} // namespace

std::int32_t InquireImageFile(const char* fileName, std::int32_t attribute, std::int32_t* value) {
    std::int32_t answer = 0;
    if (attribute == kFileSizeX || attribute == kFileSizeY) {
        const cv::Mat grey = GreyPixels(fileName);
        if (!grey.empty()) answer = attribute == kFileSizeX ? grey.cols : grey.rows;
    }
    if (value) *value = answer;
    return answer;
}

void HoldImageFiles(bool hold) { Hold() = FileHold{hold, false}; }

void LoadImageFile(const char* fileName, ImagingId image) {
    auto target = detail::FindImageLazy(image);
    if (!target) return;
    const cv::Mat grey = GreyPixels(fileName);
    if (grey.empty()) return;
    // An image of the file's size shares the decoded pixels until one side is written.
    if (target->AdoptShared(grey)) return;
    const cv::Rect area(0, 0, std::min(grey.cols, target->width), std::min(grey.rows, target->height));
    try {
        if (area.width == target->width && area.height == target->height) {
            target->PrepareOverwrite();
        } else {
            target->Materialise();
        }
        grey(area).copyTo(target->pixels(area));
    } catch (const std::bad_alloc&) {
    } catch (const cv::Exception&) {
    }
}

void ExportImageFile(const char* fileName, std::int32_t format, ImagingId image) {
    if (!fileName || format != kFileFormatBmp) return;
    auto source = detail::FindImage(image);
    if (!source) return;
    try {
        std::vector<std::uint8_t> bytes;
        if (!cv::imencode(".bmp", source->pixels, bytes)) return;
        WriteBytes(HostPath(fileName), bytes);
    } catch (const std::bad_alloc&) {
    } catch (const cv::Exception&) {
    } catch (const fs::filesystem_error&) {
    }
}

} // namespace ImagingLibrary
