// Image files: size inquiry, loading into an image, and BMP export. A file is
// decoded only when its header is read, claims an image within the pixel limit
// and its data are complete; nothing reaches standard error whatever it holds.
//
// A run inquires a file's width, then its height, then loads it; each thread keeps
// its last decoded file with the bytes it was decoded from, so that the file is
// decoded once, and a file rewritten under the same name (even within the same
// timestamp tick, with the same size) is decoded again. A run holds its files
// (HoldImageFiles), so that the three steps read the file once. An uncompressed
// BMP is decoded as its rows are read, straight into the image: its bytes are not
// kept, and it is read and decoded again whenever it is asked for outside a hold.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <opencv2/core.hpp>
#include <opencv2/core/utils/logger.hpp>

#include "FileReplace.h"
#include "file_io/RegularFile.h"
#include "ImageHeader.h"
#include "ImageObject.h"
#include "ImagingLibrary.h"
#include "PixelPool.h"
#include "Decoders.h"
#include "Guarded.h"
#include "Registry.h"
#include "vellumor/ImageFileCheck.h"

namespace ImagingLibrary {
namespace {

namespace fs = std::filesystem;

/* The path exactly as the caller spelt it: a "\\" in a name is part of the name. */
fs::path HostPath(const char* fileName) { return fs::path(std::string(fileName)); }

/* What reading a file against the bytes kept from the last read found. */
enum class FileBytes {
    Unreadable, //!< the file could not be read; the kept bytes may be partly overwritten
    Same,       //!< the file holds exactly the kept bytes, which are untouched
    Changed,    //!< the kept bytes now hold the file's content
    Decoded,    //!< an uncompressed BMP, decoded as it was read; no bytes are kept
};

/* An allocator whose resize leaves new bytes unwritten: a file's bytes are read over them anyway. */
template <class T>
struct UninitialisedAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() = default;
    template <class U>
    UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

using ByteBuffer = std::vector<std::uint8_t, UninitialisedAllocator<std::uint8_t>>;

/* The piece of a file compared at a time with the kept bytes: few reads, and both pieces stay in
   the core's cache. */
constexpr std::size_t kPiece = std::size_t{1} << 18;

/* This thread's buffer for the piece being compared, made once. */
char* PieceBuffer() {
    thread_local ByteBuffer piece(kPiece);
    return reinterpret_cast<char*>(piece.data());
}

bool ReadAtOffset(void* file, std::uint64_t offset, std::size_t n, std::uint8_t* out) {
    auto& in = *static_cast<std::ifstream*>(file);
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(n));
    return in.gcount() == static_cast<std::streamsize>(n);
}

/* Whether the header of a file of size bytes claims more pixels than the limit; its header bytes
   then go into kept, where they tell the same. Such a file is refused without being read whole. */
bool HeaderBeyondPixelLimit(std::ifstream& in, std::size_t size, ByteBuffer& kept) {
    const std::vector<std::uint8_t> header = detail::HeaderOfFile(size, ReadAtOffset, &in);
    std::uint64_t width = 0, height = 0;
    if (!detail::ClaimedImageSize(header.data(), header.size(), width, height) || WithinPixelLimit(width, height)) {
        return false;
    }
    kept.assign(header.begin(), header.end());
    return true;
}

/* Reads a file against the bytes of its last reading: piece by piece while they agree, then the
   rest straight into the kept buffer; a file whose header claims more pixels than the limit only
   as far as its header. */
FileBytes ReadAgainst(const fs::path& path, bool samePath, ByteBuffer& kept) {
    // A pipe would make the reading wait for a writer, a device never end: only regular files.
    if (!file_io::IsRegularFile(path.c_str())) return FileBytes::Unreadable;
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return FileBytes::Unreadable;
    const std::streamoff size = in.tellg();
    if (size < 0) return FileBytes::Unreadable;
    const auto total = static_cast<std::size_t>(size);
    if (HeaderBeyondPixelLimit(in, total, kept)) return FileBytes::Changed;
    in.clear();
    in.seekg(0);
    std::size_t offset = 0;
    if (samePath && kept.size() == total) {
        char* piece = PieceBuffer();
        while (offset < total) {
            const std::size_t n = std::min(kPiece, total - offset);
            in.read(piece, static_cast<std::streamsize>(n));
            if (in.gcount() != static_cast<std::streamsize>(n)) return FileBytes::Unreadable;
            const bool agrees = std::memcmp(piece, kept.data() + offset, n) == 0;
            if (!agrees) std::memcpy(kept.data() + offset, piece, n);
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

/* The last decoded file of this thread and the bytes it was decoded from. Its pixels may have been
   given up for a buffer the thread needed (SpareDecodedPixels): a file that is Readable and has
   none is decoded again from the bytes. */
struct DecodedFile {
    fs::path path;
    ByteBuffer bytes;
    cv::Mat grey; // empty unless status is Readable
    ImageFileStatus status = ImageFileStatus::Unreadable;
    bool fromRows = false; // decoded as its rows were read (ReadBmpRows): bytes holds nothing of it
};

/* ReadPieces on a file descriptor: preadv until every piece is filled. */
bool ReadPiecesAt(void* file, std::uint64_t offset, iovec* pieces, int count) {
    const int descriptor = *static_cast<const int*>(file);
    while (count > 0) {
        const ssize_t n = ::preadv(descriptor, pieces, count, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false; // an error, or the file ended before the pieces did
        offset += static_cast<std::uint64_t>(n);
        auto done = static_cast<std::size_t>(n);
        while (count > 0 && done >= pieces->iov_len) {
            done -= pieces->iov_len;
            ++pieces;
            --count;
        }
        if (count > 0) {
            pieces->iov_base = static_cast<char*>(pieces->iov_base) + done;
            pieces->iov_len -= done;
        }
    }
    return true;
}

/* A file descriptor closed when it goes out of scope. */
class Descriptor {
public:
    explicit Descriptor(const fs::path& path) : value_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {}
    ~Descriptor() {
        if (value_ >= 0) ::close(value_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int value() const { return value_; }

private:
    int value_;
};

/* What reading a file as an uncompressed BMP row by row gave. */
enum class BmpRows {
    NotRows,    //!< not such a file, or one beyond a limit: it is read whole, as any other
    Decoded,    //!< the cache holds its pixels
    Unreadable, //!< its rows could not be read
};

/* A regular file that is an uncompressed BMP within the pixel limit and the free memory, read
   straight into its image: an 8-bit grey file's rows go from the file into the image rows, other
   depths' through this thread's piece buffer; its bytes never pass through a buffer of their own.
   The headers and the rows are read through one descriptor, so that they are of one file. */
BmpRows ReadBmpRows(const fs::path& path, DecodedFile& cache) {
    // Only regular files are opened (a device may act on being opened); should one be swapped for
    // a pipe meanwhile, the open does not wait for a writer.
    if (!file_io::IsRegularFile(path.c_str())) return BmpRows::NotRows;
    const Descriptor file(path);
    struct stat info {};
    if (file.value() < 0 || ::fstat(file.value(), &info) != 0 || !S_ISREG(info.st_mode)) return BmpRows::NotRows;
    const auto size = static_cast<std::uint64_t>(info.st_size);
    std::uint8_t* piece = reinterpret_cast<std::uint8_t*>(PieceBuffer());
    constexpr std::size_t kHeaderBytes = std::size_t{1} << 14; // headers and palette of every BMP written
    const std::size_t headerBytes = static_cast<std::size_t>(std::min<std::uint64_t>(size, kHeaderBytes));
    iovec header{piece, headerBytes};
    int descriptor = file.value();
    if (headerBytes < 2 || !ReadPiecesAt(&descriptor, 0, &header, 1) || piece[0] != 'B' || piece[1] != 'M') {
        return BmpRows::NotRows;
    }
    detail::BmpHeader h;
    if (!detail::ReadBmpHeader(piece, headerBytes, h) || !detail::BmpRowsReadable(h, size, kPiece) ||
        !WithinPixelLimit(h.width, h.height) || !RunFitsInMemory(h.width, h.height)) {
        return BmpRows::NotRows;
    }
    cache.path.clear();
    cache.bytes.clear();
    cache.grey.release(); // its buffer can go back to the pool for the new decoding
    cv::Mat decoded;
    decoded.allocator = detail::PixelAllocator();
    if (!detail::DecodeBmpRows(h, ReadPiecesAt, &descriptor, piece, kPiece, decoded)) return BmpRows::Unreadable;
    cache.grey = decoded;
    cache.status = ImageFileStatus::Readable;
    cache.fromRows = true;
    return BmpRows::Decoded;
}

/* OpenCV's log goes to standard error; the layer reports through results only, so the log is
   silenced once, before the first decoding. */
void SilenceLibraryLog() {
    static std::once_flag once;
    std::call_once(once, [] { cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT); });
}

/* Decodes a file whose header and completeness were checked, by the decoder of its format,
   straight into grey pixels. */
ImageFileStatus Decode(const ByteBuffer& bytes, cv::Mat& grey) {
    SilenceLibraryLog();
    const std::uint8_t* data = bytes.data();
    const std::size_t size = bytes.size();
    auto starts = [&](const char* magic, std::size_t n) { return size >= n && std::memcmp(data, magic, n) == 0; };
    cv::Mat decoded;
    decoded.allocator = detail::PixelAllocator();
    detail::Decoded result = detail::Decoded::Damaged;
    if (starts("\x89PNG\r\n\x1a\n", 8)) {
        result = detail::DecodePng(data, size, decoded);
    } else if (starts("\xFF\xD8", 2)) {
        result = detail::DecodeJpeg(data, size, decoded);
    } else if (starts("BM", 2)) {
        result = detail::DecodeBmp(data, size, decoded);
    } else if (starts("II*", 3) || starts("MM\0*", 4)) {
        result = detail::DecodeTiff(data, size, decoded);
    } else if (starts("P", 1)) {
        result = detail::DecodePnm(data, size, decoded);
    }
    if (result == detail::Decoded::NotEightBit) return ImageFileStatus::NotEightBit;
    if (result != detail::Decoded::Grey || decoded.empty()) return ImageFileStatus::Damaged;
    grey = decoded;
    return ImageFileStatus::Readable;
}

/* The verdict on bytes read from a file, and its grey pixels when Readable. */
ImageFileStatus Examine(const ByteBuffer& bytes, cv::Mat& grey) {
    std::uint64_t width = 0, height = 0;
    if (!detail::ClaimedImageSize(bytes.data(), bytes.size(), width, height)) return ImageFileStatus::UnknownFormat;
    if (!WithinPixelLimit(width, height)) return ImageFileStatus::BeyondPixelLimit;
    // A file whose data cannot be the image it claims is damaged, however much memory is left.
    if (!detail::CompleteFile(bytes.data(), bytes.size())) return ImageFileStatus::Damaged;
    if (!detail::DataCanHoldImage(bytes.data(), bytes.size())) return ImageFileStatus::Damaged;
    if (!RunFitsInMemory(width, height)) return ImageFileStatus::BeyondMemory;
    return Decode(bytes, grey);
}

/* This thread's decoded file; whether it exists is readable at any time, also during the thread's
   exit (trivially destructible). */
bool& CacheAlive() {
    thread_local bool alive = false;
    return alive;
}

struct CachedFile {
    CachedFile() { CacheAlive() = true; }
    ~CachedFile() { CacheAlive() = false; }
    CachedFile(const CachedFile&) = delete;
    CachedFile& operator=(const CachedFile&) = delete;
    DecodedFile file;
};

DecodedFile& Cache() {
    thread_local CachedFile cached;
    return cached.file;
}

/* Gives the pool the decoded pixels of this thread's last file when they are of bytes' size and
   nothing but the cache holds them (no image shares them): the thread wants a buffer of that size
   and has none, and a fresh one costs more than decoding the file again, should it come again. */
bool SpareDecodedPixels(std::size_t bytes) {
    if (!CacheAlive()) return false;
    cv::Mat& grey = Cache().grey;
    if (grey.empty() || grey.u == nullptr || grey.total() != bytes) return false;
    if (__atomic_load_n(&grey.u->refcount, __ATOMIC_ACQUIRE) != 1) return false;
    grey.release();
    return true;
}

/* How many holds of this thread's image files are open (HoldImageFiles; they nest), and whether its
   last file was read since the outermost began. */
struct FileHold {
    int depth = 0;
    bool readInHold = false;
};

FileHold& Hold() {
    thread_local FileHold hold;
    return hold;
}

/* Asks the decoded-file cache for its pixels before a thread maps fresh pages (SpareDecodedPixels),
   from the first decoding on. */
void OfferDecodedPixels() {
    static const bool offered = (detail::SetSpareBuffer(SpareDecodedPixels), true);
    (void)offered;
}

/* The cache's verdict on its bytes as the file at path, and their pixels when Readable. */
void ExamineCached(DecodedFile& cache, const fs::path& path) {
    cache.path.clear();
    cache.grey.release(); // its buffer can go back to the pool for the new decoding
    cache.fromRows = false;
    cache.status = Examine(cache.bytes, cache.grey);
    const bool lasting = cache.status != ImageFileStatus::BeyondPixelLimit &&
                         cache.status != ImageFileStatus::BeyondMemory;
    if (lasting) cache.path = path;
}

/* Reads the file at path into the cache: an uncompressed BMP decoded row by row, any other file
   against the bytes kept from the last reading. */
FileBytes ReadFile(const fs::path& path, DecodedFile& cache) {
    OfferDecodedPixels();
    const bool samePath = cache.path == path && !cache.fromRows;
    switch (ReadBmpRows(path, cache)) {
    case BmpRows::Decoded: return FileBytes::Decoded;
    case BmpRows::Unreadable: return FileBytes::Unreadable;
    case BmpRows::NotRows: break;
    }
    if (cache.fromRows) cache.bytes.clear(); // nothing of the last file to compare with
    return ReadAgainst(path, samePath, cache.bytes);
}

/* The file examined, again unless path and content equal the last file's (while the thread holds
   its files, the last file's path suffices, unless its pixels were given up and only the file
   holds them). A verdict that depends on the pixel limit or the free memory is never reused:
   either may have changed. */
const DecodedFile& ExaminedFile(const char* fileName) {
    DecodedFile& cache = Cache();
    if (!fileName) {
        cache = DecodedFile{};
        return cache;
    }
    const bool examined = detail::Guarded([&] {
        const fs::path path = HostPath(fileName);
        FileHold& hold = Hold();
        const bool pixelsGone = cache.fromRows && cache.status == ImageFileStatus::Readable && cache.grey.empty();
        const bool held = hold.depth > 0 && hold.readInHold && cache.path == path && !pixelsGone;
        const FileBytes read = held ? FileBytes::Same : ReadFile(path, cache);
        if (read == FileBytes::Unreadable) {
            cache.path.clear(); // the kept bytes may no longer be the file's
            cache.grey.release();
            cache.fromRows = false;
            cache.status = ImageFileStatus::Unreadable;
            hold.readInHold = false;
            return;
        }
        if (read == FileBytes::Decoded) {
            cache.path = path;
        } else if (read == FileBytes::Changed || (cache.status == ImageFileStatus::Readable && cache.grey.empty())) {
            ExamineCached(cache, path);
        }
        hold.readInHold = hold.depth > 0;
    });
    if (!examined) cache = DecodedFile{};
    return cache;
}

/* The grey pixels of a file; empty when it is not Readable. */
cv::Mat GreyPixels(const char* fileName) { return ExaminedFile(fileName).grey; }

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

void HoldImageFiles(bool hold) {
    FileHold& files = Hold();
    if (hold) {
        if (files.depth++ == 0) files.readInHold = false; // a new hold reads the file again first
    } else if (files.depth > 0 && --files.depth == 0) {
        files.readInHold = false;
    }
}

void LoadImageFile(const char* fileName, ImagingId image) {
    auto target = detail::FindImageLazy(image);
    if (!target) return;
    const cv::Mat grey = GreyPixels(fileName);
    if (grey.empty()) {
        NoteFailure(); // the file cannot be decoded: the image keeps what it held
        return;
    }
    // An image of the file's size shares the decoded pixels until one side is written.
    if (target->AdoptShared(grey)) return;
    const cv::Rect area(0, 0, std::min(grey.cols, target->width), std::min(grey.rows, target->height));
    detail::Guarded([&] {
        if (area.width == target->width && area.height == target->height) {
            target->PrepareOverwrite();
        } else {
            target->Materialise();
        }
        grey(area).copyTo(target->pixels(area));
    });
}

bool ExportImageFile(const char* fileName, std::int32_t format, ImagingId image) {
    if (!fileName || format != kFileFormatBmp) return false;
    auto source = detail::FindImage(image);
    if (!source) return false;
    bool written = false;
    detail::Guarded([&] {
        std::vector<std::uint8_t> bytes;
        if (!detail::EncodeGreyBmp(source->pixels, bytes)) return;
        written = detail::ReplaceFile(HostPath(fileName).string(), bytes);
    });
    return written;
}

} // namespace ImagingLibrary

vellumor::ImageFileHold::ImageFileHold() { ImagingLibrary::HoldImageFiles(true); }

vellumor::ImageFileHold::~ImageFileHold() { ImagingLibrary::HoldImageFiles(false); }

vellumor::ImageFileStatus vellumor::CheckImageFile(const char* fileName) {
    return ImagingLibrary::ExaminedFile(fileName).status;
}

vellumor::ImageFileStatus vellumor::ImageFileSize(const char* fileName, int* width, int* height) {
    const ImagingLibrary::DecodedFile& file = ImagingLibrary::ExaminedFile(fileName);
    const bool readable = file.status == ImageFileStatus::Readable;
    if (width) *width = readable ? file.grey.cols : 0;
    if (height) *height = readable ? file.grey.rows : 0;
    return file.status;
}

bool vellumor::CopyImageFile(const char* fileName, unsigned char* pixels, int width, int height) {
    const cv::Mat grey = ImagingLibrary::GreyPixels(fileName);
    if (grey.empty() || !pixels || grey.cols != width || grey.rows != height) return false;
    return ImagingLibrary::detail::Guarded([&] { grey.copyTo(cv::Mat(height, width, CV_8UC1, pixels)); });
}
