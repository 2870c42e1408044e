// BMP files by the layer's own code: the Windows and OS/2 headers, palette
// images of 1, 4 and 8 bits (RLE4 and RLE8 among them), 16, 24 and 32 bits.
// Every read stays within the file; a compressed file is walked once without
// output before its image is allocated, so that data ending before the image
// does are refused without making the image. An uncompressed file can also be
// decoded as its rows are read from the file (DecodeBmpRows).
#include <algorithm>
#include <cstring>
#include <vector>

#include <sys/uio.h>

#include "Decoders.h"
#include "GreyRows.h"

namespace ImagingLibrary::detail {
namespace {

std::uint32_t Little16(const std::uint8_t* p) { return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8; }
std::uint32_t Little32(const std::uint8_t* p) { return Little16(p) | Little16(p + 2) << 16; }

constexpr std::uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3;

using Header = BmpHeader;

bool ReadHeader(const std::uint8_t* bytes, std::size_t size, Header& h) {
    if (size < 26) return false;
    const std::uint32_t infoSize = Little32(bytes + 14);
    h.pixelOffset = Little32(bytes + 10);
    const bool os2 = infoSize == 12;
    if (os2) {
        h.width = Little16(bytes + 18);
        h.height = Little16(bytes + 20);
        h.bitsPerPixel = Little16(bytes + 24);
    } else {
        if (infoSize < 40 || size < 14 + std::size_t{40}) return false;
        const auto width = static_cast<std::int32_t>(Little32(bytes + 18));
        const auto height = static_cast<std::int32_t>(Little32(bytes + 22));
        if (width < 0) return false;
        h.width = static_cast<std::uint64_t>(width);
        h.topDown = height < 0;
        h.height = h.topDown ? std::uint64_t{0} - static_cast<std::uint64_t>(static_cast<std::int64_t>(height))
                             : static_cast<std::uint64_t>(height);
        h.bitsPerPixel = Little16(bytes + 28);
        h.compression = Little32(bytes + 30);
        if (h.compression == kBitFields) {
            // The masks follow a 40-byte header, or lie within a larger one.
            if (size < 14 + std::size_t{40} + 12) return false;
            h.greenMask = Little32(bytes + 14 + 40 + 4);
        }
    }
    if (h.width == 0 || h.height == 0 || h.pixelOffset > size) return false;
    const bool paletted = h.bitsPerPixel == 1 || h.bitsPerPixel == 4 || h.bitsPerPixel == 8;
    const bool direct = h.bitsPerPixel == 16 || h.bitsPerPixel == 24 || h.bitsPerPixel == 32;
    if (!paletted && !direct) return false;
    if (h.compression == kRle8 && (h.bitsPerPixel != 8 || h.topDown)) return false;
    if (h.compression == kRle4 && (h.bitsPerPixel != 4 || h.topDown)) return false;
    if (h.compression == kBitFields && h.bitsPerPixel != 16 && h.bitsPerPixel != 32) return false;
    if (h.compression > kBitFields) return false;
    if (paletted) {
        // Entries of 3 bytes (OS/2) or 4 (B, G, R, unused) between the headers and the pixels;
        // entries the file leaves out are black.
        const std::size_t entry = os2 ? 3 : 4;
        const std::size_t start = 14 + std::size_t{infoSize};
        const std::size_t room = h.pixelOffset > start ? (h.pixelOffset - start) / entry : 0;
        const std::size_t count = std::min<std::size_t>(room, std::size_t{1} << h.bitsPerPixel);
        // All entries in one conversion: a conversion call per entry took a tenth of a 2 MP file's decoding.
        ColourRowToGrey(bytes + start, os2 ? ColourOrder::Bgr : ColourOrder::Bgra, static_cast<int>(count), h.palette.data());
        h.identityPalette = count == 256;
        for (std::size_t i = 0; i < count && h.identityPalette; ++i) h.identityPalette = h.palette[i] == i;
    }
    return true;
}

/* The grey levels of one stored row of an uncompressed file. */
void GreyRow(const Header& h, const std::uint8_t* row, int width, std::uint8_t* grey, std::vector<std::uint8_t>& colour) {
    switch (h.bitsPerPixel) {
    case 1: for (int x = 0; x < width; ++x) grey[x] = h.palette[(row[x >> 3] >> (7 - (x & 7))) & 1]; return;
    case 4: for (int x = 0; x < width; ++x) grey[x] = h.palette[(row[x >> 1] >> (x & 1 ? 0 : 4)) & 15]; return;
    case 8:
        if (h.identityPalette) {
            std::memcpy(grey, row, static_cast<std::size_t>(width));
            return;
        }
        for (int x = 0; x < width; ++x) grey[x] = h.palette[row[x]];
        return;
    case 16: {
        const bool green6 = h.compression == kBitFields && h.greenMask == 0x07E0;
        for (int x = 0; x < width; ++x) {
            const std::uint32_t v = Little16(row + 2 * x);
            colour[3 * x] = static_cast<std::uint8_t>(v << 3);
            colour[3 * x + 1] = static_cast<std::uint8_t>(green6 ? (v >> 3) & 0xFC : (v >> 2) & 0xF8);
            colour[3 * x + 2] = static_cast<std::uint8_t>(green6 ? (v >> 8) & 0xF8 : (v >> 7) & 0xF8);
        }
        ColourRowToGrey(colour.data(), ColourOrder::Bgr, width, grey);
        return;
    }
    case 24: ColourRowToGrey(row, ColourOrder::Bgr, width, grey); return;
    default: ColourRowToGrey(row, ColourOrder::Bgra, width, grey); return;
    }
}

/* The bytes one stored row of an uncompressed file takes, padding included. */
std::uint64_t StoredRowBytes(const Header& h) { return (h.width * h.bitsPerPixel + 31) / 32 * 4; }

Decoded DecodeUncompressed(const std::uint8_t* bytes, std::size_t size, const Header& h, cv::Mat& grey) {
    const std::uint64_t stride = StoredRowBytes(h);
    if (stride > (size - h.pixelOffset) / h.height) return Decoded::Damaged;
    cv::Mat image;
    image.allocator = grey.allocator;
    image.create(static_cast<int>(h.height), static_cast<int>(h.width), CV_8UC1);
    std::vector<std::uint8_t> colour(h.bitsPerPixel == 16 ? 3 * h.width : 0);
    for (std::uint64_t r = 0; r < h.height; ++r) {
        const std::uint64_t y = h.topDown ? r : h.height - 1 - r;
        GreyRow(h, bytes + h.pixelOffset + r * stride, image.cols, image.ptr(static_cast<int>(y)), colour);
    }
    grey = image;
    return Decoded::Grey;
}

/* The write position of an RLE stream: stored rows count from the bottom one. Filling moves
   on to the next row when it reaches a row's end, as the formats' skips do. */
struct RleCursor {
    const Header& h;
    cv::Mat* image;  // none while the stream is only checked
    std::uint64_t x = 0, y = 0;

    bool done() const { return y >= h.height; }
    void put(std::uint8_t index) {
        if (image) image->ptr(static_cast<int>(h.height - 1 - y))[x] = h.palette[index];
        ++x;
    }
    /* count pixels of palette entry 0, from here on, across row ends; at a row's end (also with
       count 0) the next row begins. */
    void fill(std::uint64_t count) {
        do {
            const std::uint64_t n = std::min(count, h.width - x);
            for (std::uint64_t i = 0; i < n; ++i) put(0);
            count -= n;
            if (x >= h.width) {
                x = 0;
                if (++y >= h.height) return;
            }
        } while (count > 0);
    }
};

/* Reads the next byte of the stream; false at its end. */
bool NextByte(const std::uint8_t* bytes, std::size_t size, std::size_t& at, std::uint8_t& byte) {
    if (at >= size) return false;
    byte = bytes[at++];
    return true;
}

/* Walks an RLE8 stream: without an image only checking that it describes the image within the
   file, with one writing the pixels. A run or an absolute block that would leave its row, and
   data that end before the image does, make the file damaged. A run that ends a row moves on
   to the next (an end of line right after it then does nothing); a delta skips dx pixels and
   dy whole rows; the end of the bitmap leaves the rest of the image to palette entry 0. */
bool WalkRle8(const std::uint8_t* bytes, std::size_t size, const Header& h, cv::Mat* image) {
    RleCursor c{h, image};
    std::size_t at = h.pixelOffset;
    bool rowEndedByRun = false;
    for (;;) {
        std::uint8_t count = 0, value = 0;
        if (!NextByte(bytes, size, at, count) || !NextByte(bytes, size, at, value)) return false;
        if (count > 0) {
            if (count > h.width - c.x) return false;
            const std::uint64_t row = c.y;
            for (int i = 0; i < count; ++i) c.put(value);
            if (c.x >= h.width) c.fill(0);
            rowEndedByRun = c.y != row;
            if (c.done()) return true;
        } else if (value > 2) {
            if (value > h.width - c.x || size - at < ((value + 1u) & ~1u)) return false;
            for (int i = 0; i < value; ++i) c.put(bytes[at + i]);
            at += (value + 1u) & ~1u;
            rowEndedByRun = false;
        } else {
            std::uint64_t skip = h.width - c.x, rows = h.height - c.y;
            if (value != 0 || !rowEndedByRun || skip < h.width) {
                if (value == 2) {
                    std::uint8_t dx = 0, dy = 0;
                    if (!NextByte(bytes, size, at, dx) || !NextByte(bytes, size, at, dy)) return false;
                    skip = dx;
                    rows = dy;
                }
                if (value != 0) skip += rows * h.width;
                c.fill(skip);
            }
            rowEndedByRun = false;
            if (c.done()) return true;
        }
    }
}

/* Walks an RLE4 stream as WalkRle8 does, with its own rules: a run fills its pixels and never
   moves on to the next row; a delta skips dx pixels only and an end of bitmap only the rest of
   its row, so the stream must go on until the last row is done. */
bool WalkRle4(const std::uint8_t* bytes, std::size_t size, const Header& h, cv::Mat* image) {
    RleCursor c{h, image};
    std::size_t at = h.pixelOffset;
    for (;;) {
        std::uint8_t count = 0, value = 0;
        if (!NextByte(bytes, size, at, count) || !NextByte(bytes, size, at, value)) return false;
        if (count > 0) {
            if (count > h.width - c.x) return false;
            for (int i = 0; i < count; ++i) c.put(i & 1 ? value & 15 : value >> 4);
        } else if (value > 2) {
            const std::size_t stored = (((value + 1u) >> 1) + 1u) & ~1u;
            if (value > h.width - c.x || size - at < stored) return false;
            for (int i = 0; i < value; ++i) c.put(i & 1 ? bytes[at + i / 2] & 15 : bytes[at + i / 2] >> 4);
            at += stored;
        } else {
            std::uint64_t skip = h.width - c.x;
            if (value == 2) {
                std::uint8_t dx = 0, dy = 0;
                if (!NextByte(bytes, size, at, dx) || !NextByte(bytes, size, at, dy)) return false;
                skip = dx;
            }
            c.fill(skip);
            if (c.done()) return true;
        }
    }
}

bool WalkRle(const std::uint8_t* bytes, std::size_t size, const Header& h, cv::Mat* image) {
    return h.compression == kRle8 ? WalkRle8(bytes, size, h, image) : WalkRle4(bytes, size, h, image);
}

Decoded DecodeRle(const std::uint8_t* bytes, std::size_t size, const Header& h, cv::Mat& grey) {
    if (!WalkRle(bytes, size, h, nullptr)) return Decoded::Damaged;
    cv::Mat image;
    image.allocator = grey.allocator;
    image.create(static_cast<int>(h.height), static_cast<int>(h.width), CV_8UC1);
    image.setTo(h.palette[0]);
    WalkRle(bytes, size, h, &image);
    grey = image;
    return Decoded::Grey;
}

/* Reads the rows of an 8-bit file with the grey palette straight into their image rows, the padding
   into scratch, as many rows per read as kMaxPieces allows. */
bool ReadRowsInPlace(const Header& h, ReadPieces read, void* file, std::uint8_t* scratch, cv::Mat& image) {
    const std::uint64_t stride = StoredRowBytes(h);
    const std::size_t width = static_cast<std::size_t>(h.width);
    const bool padded = stride > width;
    const std::uint64_t rowsPerRead = padded ? kMaxPieces / 2 : kMaxPieces;
    std::vector<iovec> pieces;
    pieces.reserve(kMaxPieces);
    for (std::uint64_t first = 0; first < h.height; first += rowsPerRead) {
        const std::uint64_t end = std::min(h.height, first + rowsPerRead);
        pieces.clear();
        for (std::uint64_t r = first; r < end; ++r) {
            const std::uint64_t y = h.topDown ? r : h.height - 1 - r;
            pieces.push_back({image.ptr(static_cast<int>(y)), width});
            if (padded) pieces.push_back({scratch, static_cast<std::size_t>(stride) - width});
        }
        if (!read(file, h.pixelOffset + first * stride, pieces.data(), static_cast<int>(pieces.size()))) return false;
    }
    return true;
}

/* Reads the rows of any other uncompressed file into scratch, as many as it holds at a time, and
   turns each into grey levels. */
bool ReadRowsThroughScratch(const Header& h, ReadPieces read, void* file, std::uint8_t* scratch, std::size_t scratchBytes,
                            cv::Mat& image) {
    const std::uint64_t stride = StoredRowBytes(h);
    const std::uint64_t rowsPerRead = std::max<std::uint64_t>(1, scratchBytes / stride);
    std::vector<std::uint8_t> colour(h.bitsPerPixel == 16 ? 3 * h.width : 0);
    for (std::uint64_t first = 0; first < h.height; first += rowsPerRead) {
        const std::uint64_t end = std::min(h.height, first + rowsPerRead);
        iovec piece{scratch, static_cast<std::size_t>((end - first) * stride)};
        if (!read(file, h.pixelOffset + first * stride, &piece, 1)) return false;
        for (std::uint64_t r = first; r < end; ++r) {
            const std::uint64_t y = h.topDown ? r : h.height - 1 - r;
            GreyRow(h, scratch + (r - first) * stride, image.cols, image.ptr(static_cast<int>(y)), colour);
        }
    }
    return true;
}

} // namespace

bool ReadBmpHeader(const std::uint8_t* bytes, std::size_t size, BmpHeader& header) { return ReadHeader(bytes, size, header); }

bool BmpRowsReadable(const BmpHeader& h, std::uint64_t fileSize, std::size_t scratchBytes) {
    if (h.compression != kRgb && h.compression != kBitFields) return false;
    if (h.pixelOffset > fileSize) return false;
    const std::uint64_t stride = StoredRowBytes(h);
    if (stride > (fileSize - h.pixelOffset) / h.height) return false;
    const bool inPlace = h.bitsPerPixel == 8 && h.identityPalette;
    return inPlace || stride <= scratchBytes;
}

bool DecodeBmpRows(const BmpHeader& h, ReadPieces read, void* file, std::uint8_t* scratch, std::size_t scratchBytes,
                   cv::Mat& grey) {
    cv::Mat image;
    image.allocator = grey.allocator;
    image.create(static_cast<int>(h.height), static_cast<int>(h.width), CV_8UC1);
    const bool inPlace = h.bitsPerPixel == 8 && h.identityPalette;
    const bool rowsRead = inPlace ? ReadRowsInPlace(h, read, file, scratch, image)
                               : ReadRowsThroughScratch(h, read, file, scratch, scratchBytes, image);
    if (!rowsRead) return false;
    grey = image;
    return true;
}

Decoded DecodeBmp(const std::uint8_t* bytes, std::size_t size, cv::Mat& grey) {
    Header h;
    if (!ReadHeader(bytes, size, h)) return Decoded::Damaged;
    if (h.compression == kRle8 || h.compression == kRle4) return DecodeRle(bytes, size, h, grey);
    return DecodeUncompressed(bytes, size, h, grey);
}

bool EncodeGreyBmp(const cv::Mat& grey, std::vector<std::uint8_t>& bytes) {
    if (grey.type() != CV_8UC1 || grey.empty()) return false;
    const std::size_t stride = (std::size_t(grey.cols) + 3) & ~std::size_t{3};
    const std::size_t offset = 14 + 40 + 256 * 4;
    const std::size_t total = offset + stride * std::size_t(grey.rows);
    if (total > 0xFFFFFFFFu) return false;
    bytes.assign(total, 0);
    auto put16 = [&](std::size_t at, std::uint32_t v) { bytes[at] = v & 0xFF; bytes[at + 1] = (v >> 8) & 0xFF; };
    auto put32 = [&](std::size_t at, std::uint32_t v) { put16(at, v & 0xFFFF); put16(at + 2, v >> 16); };
    bytes[0] = 'B';
    bytes[1] = 'M';
    put32(2, static_cast<std::uint32_t>(total));
    put32(10, static_cast<std::uint32_t>(offset));
    put32(14, 40);
    put32(18, static_cast<std::uint32_t>(grey.cols));
    put32(22, static_cast<std::uint32_t>(grey.rows));
    put16(26, 1);  // planes
    put16(28, 8);  // bits per pixel
    put32(46, 256);  // palette entries used
    put32(50, 256);  // and important
    for (std::uint32_t i = 0; i < 256; ++i) {
        bytes[54 + 4 * i] = bytes[55 + 4 * i] = bytes[56 + 4 * i] = static_cast<std::uint8_t>(i);
    }
    for (int r = 0; r < grey.rows; ++r) {
        std::memcpy(bytes.data() + offset + stride * std::size_t(r), grey.ptr(grey.rows - 1 - r), std::size_t(grey.cols));
    }
    return true;
}

} // namespace ImagingLibrary::detail
