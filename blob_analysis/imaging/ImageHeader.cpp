// Image sizes from file headers and the completeness of the data behind them:
// only the fields that state sizes, offsets and lengths are read; the pixels
// themselves are left to the decoders.
#include "ImageHeader.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <zlib.h>

#include "vellumor/PixelLimit.h"

namespace ImagingLibrary::detail {
namespace {

/* A bounds-checked view of the file's first bytes. */
class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool has(std::size_t at, std::size_t n) const { return at <= size_ && n <= size_ - at; }
    std::uint8_t at(std::size_t i) const { return data_[i]; }
    std::uint32_t big16(std::size_t i) const { return (std::uint32_t{data_[i]} << 8) | data_[i + 1]; }
    std::uint32_t little16(std::size_t i) const { return (std::uint32_t{data_[i + 1]} << 8) | data_[i]; }
    std::uint32_t big32(std::size_t i) const { return (big16(i) << 16) | big16(i + 2); }
    std::uint32_t little32(std::size_t i) const { return (little16(i + 2) << 16) | little16(i); }
    bool startsWith(const char* text) const {
        const std::size_t n = std::strlen(text);
        return has(0, n) && std::memcmp(data_, text, n) == 0;
    }
    std::size_t size() const { return size_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

struct Size {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
};

bool PngSize(const Bytes& b, Size& s) {
    if (!b.startsWith("\x89PNG\r\n\x1a\n") || !b.has(16, 8)) return false;
    s = {b.big32(16), b.big32(20)};
    return true;
}

/* The size of a signed 32-bit field. */
std::uint64_t Magnitude(std::uint32_t field) {
    const auto value = static_cast<std::int64_t>(static_cast<std::int32_t>(field));
    return static_cast<std::uint64_t>(value < 0 ? -value : value);
}

bool BmpSize(const Bytes& b, Size& s) {
    if (!b.startsWith("BM") || !b.has(14, 4)) return false;
    if (b.little32(14) == 12) { // the old OS/2 header holds 16-bit sizes
        if (!b.has(18, 4)) return false;
        s = {b.little16(18), b.little16(20)};
        return true;
    }
    if (!b.has(18, 8)) return false;
    // Both are signed; a negative height means rows stored top down.
    s = {Magnitude(b.little32(18)), Magnitude(b.little32(22))};
    return true;
}

bool IsStartOfFrame(std::uint8_t marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

/* Walks the markers the way the JPEG decoder does: stray bytes before a marker and 0xFF
   fill bytes are skipped, 0xFF 0x00 is no marker, and every other marker up to the first
   frame header carries a length that is skipped. */
bool JpegSize(const Bytes& b, Size& s) {
    if (!b.has(0, 2) || b.at(0) != 0xFF || b.at(1) != 0xD8) return false;
    std::size_t at = 2;
    while (b.has(at, 2)) {
        if (b.at(at) != 0xFF) { ++at; continue; }
        const std::uint8_t marker = b.at(at + 1);
        if (marker == 0xFF) { ++at; continue; }                        // fill byte
        if (marker == 0x00 || marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;                                                    // no length follows
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) return false;             // no frame before the scan
        if (IsStartOfFrame(marker)) {
            if (!b.has(at + 5, 4)) return false;
            s = {b.big16(at + 7), b.big16(at + 5)};
            return true;
        }
        if (!b.has(at + 2, 2)) return false;
        at += 2 + b.big16(at + 2);
    }
    return false;
}

bool TiffSize(const Bytes& b, Size& s) {
    const bool little = b.startsWith("II*");
    if (!little && !b.startsWith("MM\0*")) return false;
    auto u16 = [&](std::size_t i) { return little ? b.little16(i) : b.big16(i); };
    auto u32 = [&](std::size_t i) { return little ? b.little32(i) : b.big32(i); };
    if (!b.has(4, 4)) return false;
    const std::size_t directory = u32(4);
    if (!b.has(directory, 2)) return false;
    const std::size_t entries = u16(directory);
    bool haveWidth = false, haveHeight = false;
    for (std::size_t e = 0; e < entries; ++e) {
        const std::size_t entry = directory + 2 + 12 * e;
        if (!b.has(entry, 12)) return false;
        const std::uint32_t tag = u16(entry), type = u16(entry + 2);
        const std::uint64_t value = type == 3 ? u16(entry + 8) : u32(entry + 8);
        if (tag == 256) { s.width = value; haveWidth = true; }
        if (tag == 257) { s.height = value; haveHeight = true; }
    }
    return haveWidth && haveHeight;
}

/* The next decimal number of a PNM header, skipping white space and # comments. */
bool PnmNumber(const Bytes& b, std::size_t& at, std::uint64_t& value) {
    for (;;) {
        while (b.has(at, 1) && (b.at(at) == ' ' || (b.at(at) >= '\t' && b.at(at) <= '\r'))) ++at;
        if (!b.has(at, 1) || b.at(at) != '#') break;
        while (b.has(at, 1) && b.at(at) != '\n' && b.at(at) != '\r') ++at;
    }
    if (!b.has(at, 1) || b.at(at) < '0' || b.at(at) > '9') return false;
    value = 0;
    while (b.has(at, 1) && b.at(at) >= '0' && b.at(at) <= '9') {
        if (value > (std::uint64_t{1} << 40)) return true; // already far beyond any limit
        value = value * 10 + (b.at(at) - '0');
        ++at;
    }
    return true;
}

bool PnmSize(const Bytes& b, Size& s) {
    if (!b.has(0, 2) || b.at(0) != 'P' || b.at(1) < '1' || b.at(1) > '6') return false;
    std::size_t at = 2;
    return PnmNumber(b, at, s.width) && PnmNumber(b, at, s.height);
}

// ---- Completeness ---------------------------------------------------------

bool IsRestartOrStandalone(std::uint8_t marker) {
    return marker == 0x00 || marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7);
}

/* Walks segments and entropy-coded data up to the end-of-image marker (EOI). */
bool JpegComplete(const Bytes& b) {
    std::size_t at = 2;
    while (b.has(at, 2)) {
        if (b.at(at) != 0xFF) { ++at; continue; }
        const std::uint8_t marker = b.at(at + 1);
        if (marker == 0xFF) { ++at; continue; }
        if (marker == 0xD9) return true;
        if (IsRestartOrStandalone(marker)) { at += 2; continue; }
        if (!b.has(at + 2, 2)) return false;
        const std::size_t length = b.big16(at + 2);
        if (length < 2 || !b.has(at + 2, length)) return false;
        at += 2 + length;
        if (marker != 0xDA) continue;
        // After a scan header: entropy-coded bytes up to the next marker (0xFF 0x00 is a
        // stuffed byte, restart markers belong to the scan).
        while (b.has(at, 2) && !(b.at(at) == 0xFF && b.at(at + 1) != 0x00 &&
                                 !(b.at(at + 1) >= 0xD0 && b.at(at + 1) <= 0xD7))) {
            ++at;
        }
    }
    return false;
}

/* Chunks from the signature to IEND, each within the file and with its CRC right. */
bool PngComplete(const Bytes& b, const std::uint8_t* bytes) {
    std::size_t at = 8;
    bool first = true;
    while (b.has(at, 12)) {
        const std::uint32_t length = b.big32(at);
        if (length > 0x7FFFFFFFu || !b.has(at + 8, std::size_t{length} + 4)) return false;
        const std::uint8_t* type = bytes + at + 4;
        const uLong crc = crc32(crc32(0L, Z_NULL, 0), type, static_cast<uInt>(length + 4));
        if (crc != b.big32(at + 8 + length)) return false;
        if (first && std::memcmp(type, "IHDR", 4) != 0) return false;
        if (std::memcmp(type, "IEND", 4) == 0) return true;
        first = false;
        at += 12 + std::size_t{length};
    }
    return false;
}

/* Pixel data behind the headers: of the size rows of the header's width and depth take when
   uncompressed, of the size the header gives when compressed. */
bool BmpComplete(const Bytes& b) {
    if (!b.has(0, 30)) return false;
    const std::uint64_t offset = b.little32(10);
    Size s;
    if (!BmpSize(b, s)) return false;
    const bool os2 = b.little32(14) == 12;
    const std::uint32_t bitsPerPixel = os2 ? b.little16(24) : b.little16(28);
    if (!os2 && !b.has(30, 8)) return false;
    const std::uint32_t compression = os2 ? 0 : b.little32(30);
    if (offset > b.size()) return false;
    if (compression == 0 || compression == 3 || compression == 6) {
        if (bitsPerPixel == 0 || bitsPerPixel > 32) return false;
        const std::uint64_t row = (s.width * bitsPerPixel + 31) / 32 * 4;
        return s.height == 0 || row <= (b.size() - offset) / s.height;
    }
    const std::uint64_t stated = b.little32(34);
    return stated == 0 ? offset < b.size() : stated <= b.size() - offset;
}

/* The values of one TIFF directory entry of type SHORT (3) or LONG (4), inline or at their
   offset; false when they do not lie within the file. */
template <typename U16, typename U32>
bool TiffValues(const Bytes& b, std::size_t entry, U16 u16, U32 u32, std::vector<std::uint64_t>& values) {
    const std::uint32_t type = u16(entry + 2);
    const std::uint64_t count = u32(entry + 4);
    const std::size_t width = type == 3 ? 2 : type == 4 ? 4 : 0;
    if (width == 0 || count == 0 || count > b.size()) return false;
    const std::size_t at = count * width <= 4 ? entry + 8 : u32(entry + 8);
    if (!b.has(at, count * width)) return false;
    values.clear();
    for (std::size_t i = 0; i < count; ++i) values.push_back(width == 2 ? u16(at + 2 * i) : u32(at + 4 * i));
    return true;
}

/* Bytes per value of a TIFF field type; 0 for a type the format does not define. */
std::size_t TiffTypeSize(std::uint32_t type) {
    static const std::size_t kSizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
    return type < sizeof kSizes / sizeof kSizes[0] ? kSizes[type] : 0;
}

/* Every strip (or tile) of the first directory within the file, and the directory itself with
   the values its entries keep elsewhere and the offset of the next directory. */
bool TiffComplete(const Bytes& b) {
    const bool little = b.startsWith("II*");
    auto u16 = [&](std::size_t i) { return little ? b.little16(i) : b.big16(i); };
    auto u32 = [&](std::size_t i) { return little ? b.little32(i) : b.big32(i); };
    if (!b.has(4, 4)) return false;
    const std::size_t directory = u32(4);
    if (!b.has(directory, 2)) return false;
    std::vector<std::uint64_t> offsets[2], counts[2];  // [0] strips, [1] tiles
    bool haveOffsets[2] = {false, false}, haveCounts[2] = {false, false};
    for (std::size_t e = 0, entries = u16(directory); e < entries; ++e) {
        const std::size_t entry = directory + 2 + 12 * e;
        if (!b.has(entry, 12)) return false;
        const std::uint64_t valueBytes = std::uint64_t{u32(entry + 4)} * TiffTypeSize(u16(entry + 2));
        if (valueBytes > 4 && (valueBytes > b.size() || !b.has(u32(entry + 8), valueBytes))) return false;
        const std::uint32_t tag = u16(entry);
        const int kind = tag == 273 || tag == 279 ? 0 : tag == 324 || tag == 325 ? 1 : -1;
        if (kind < 0) continue;
        const bool isOffsets = tag == 273 || tag == 324;
        std::vector<std::uint64_t>& values = isOffsets ? offsets[kind] : counts[kind];
        if (!TiffValues(b, entry, u16, u32, values)) return false;
        (isOffsets ? haveOffsets : haveCounts)[kind] = true;
    }
    if (!b.has(directory + 2 + 12 * std::size_t{u16(directory)}, 4)) return false;  // the next directory's offset
    for (int kind = 0; kind < 2; ++kind) {
        if (!haveOffsets[kind]) continue;
        if (!haveCounts[kind] || offsets[kind].size() != counts[kind].size()) return false;
        for (std::size_t i = 0; i < offsets[kind].size(); ++i) {
            if (offsets[kind][i] > b.size() || counts[kind][i] > b.size() - offsets[kind][i]) return false;
        }
        return true;
    }
    return false;
}

/* Binary PNM (P4, P5, P6): the pixel bytes after the header; the text forms are left to the
   decoder, which reads them number by number. */
bool PnmComplete(const Bytes& b) {
    const std::uint8_t kind = b.at(1);
    if (kind < '4') return true;
    std::size_t at = 2;
    std::uint64_t width = 0, height = 0, maximum = 1;
    if (!PnmNumber(b, at, width) || !PnmNumber(b, at, height)) return false;
    if (kind != '4' && !PnmNumber(b, at, maximum)) return false;
    ++at;  // the one white-space byte that ends the header
    if (!b.has(at, 0) || width > (std::uint64_t{1} << 32) || height > (std::uint64_t{1} << 32)) return false;
    const std::uint64_t sampleBytes = maximum > 255 ? 2 : 1;
    const std::uint64_t row = kind == '4' ? (width + 7) / 8 : width * sampleBytes * (kind == '6' ? 3 : 1);
    return height == 0 || row <= (b.size() - at) / height;
}

// ---- Data enough for the claimed size ------------------------------------

/* Deflate gives at most 258 bytes for a match coded in 2 bits at best: 1032 bytes per byte. */
constexpr std::uint64_t kDeflateExpansion = 1032;

/* The image data (IDAT chunks) inflate to at least the samples the header claims. */
bool PngCanHold(const Bytes& b, const std::uint8_t* bytes) {
    if (!b.has(8, 25)) return false;
    const std::uint64_t width = b.big32(16), height = b.big32(20);
    const std::uint32_t depth = b.at(24), colourType = b.at(25);
    static const std::uint32_t kChannels[] = {1, 0, 3, 1, 2, 0, 4};
    const std::uint32_t channels = colourType < 7 ? kChannels[colourType] : 0;
    std::uint64_t data = 0;
    for (std::size_t at = 8; b.has(at, 12);) {
        const std::uint32_t length = b.big32(at);
        if (std::memcmp(bytes + at + 4, "IDAT", 4) == 0) data += length;
        if (std::memcmp(bytes + at + 4, "IEND", 4) == 0 || !b.has(at + 12, length)) break;
        at += 12 + std::size_t{length};
    }
    const std::uint64_t samples = height * ((width * depth * channels + 7) / 8);
    return channels != 0 && data * kDeflateExpansion >= samples;
}

/* Huffman-coded JPEG needs at least one bit for every 8 x 8 block of a component in its first
   scan (the DC difference); the file must have a bit for each block of its smallest component.
   Arithmetic coding has no such bound: its decoding stops at the first sign of missing data. */
bool JpegCanHold(const Bytes& b) {
    std::size_t at = 2;
    while (b.has(at, 2)) {
        if (b.at(at) != 0xFF) { ++at; continue; }
        const std::uint8_t marker = b.at(at + 1);
        if (marker == 0xFF) { ++at; continue; }
        if (IsRestartOrStandalone(marker)) { at += 2; continue; }
        if (!b.has(at + 2, 2)) return false;
        if (!IsStartOfFrame(marker)) { at += 2 + b.big16(at + 2); continue; }
        if (marker >= 0xC9) return true;  // arithmetic coding
        if (!b.has(at + 4, 6)) return false;
        const std::uint64_t height = b.big16(at + 5), width = b.big16(at + 7);
        const std::size_t components = b.at(at + 9);
        if (components == 0 || !b.has(at + 10, 3 * components)) return false;
        std::uint64_t hMax = 1, vMax = 1;
        for (std::size_t c = 0; c < components; ++c) {
            hMax = std::max<std::uint64_t>(hMax, b.at(at + 11 + 3 * c) >> 4);
            vMax = std::max<std::uint64_t>(vMax, b.at(at + 11 + 3 * c) & 15);
        }
        std::uint64_t fewest = ~std::uint64_t{0};
        for (std::size_t c = 0; c < components; ++c) {
            const std::uint64_t h = std::max(1, b.at(at + 11 + 3 * c) >> 4), v = std::max(1, b.at(at + 11 + 3 * c) & 15);
            const std::uint64_t columns = (width * h + hMax - 1) / hMax, rows = (height * v + vMax - 1) / vMax;
            fewest = std::min(fewest, ((columns + 7) / 8) * ((rows + 7) / 8));
        }
        return fewest <= 8 * std::uint64_t{b.size()};
    }
    return false;
}

} // namespace

std::vector<std::uint8_t> HeaderOfFile(std::uint64_t size, ReadAt read, void* file) {
    constexpr std::size_t kFirstBytes = std::size_t{1} << 14; // every header but TIFF's lies within
    if (size <= kFirstBytes) return {}; // a file this small is read whole at once
    std::vector<std::uint8_t> header(kFirstBytes);
    if (!read(file, 0, header.size(), header.data())) return {};
    const Bytes first(header.data(), header.size());
    const bool little = first.startsWith("II*");
    if ((!little && !first.startsWith("MM\0*")) || !first.has(4, 4)) return header;
    auto u16 = [&](const std::uint8_t* p) { return little ? std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8
                                                          : std::uint32_t{p[0]} << 8 | std::uint32_t{p[1]}; };
    const std::uint64_t directory = little ? first.little32(4) : first.big32(4);
    if (directory + 2 <= header.size()) return header;
    std::uint8_t count[2];
    if (directory + 2 > size || !read(file, directory, 2, count)) return header;
    const std::uint64_t entries = std::min<std::uint64_t>(u16(count), (size - directory - 2) / 12);
    std::vector<std::uint8_t> moved(header.begin(), header.begin() + 8);
    const std::uint8_t eight[4] = {8, 0, 0, 0};
    const std::uint8_t eightBig[4] = {0, 0, 0, 8};
    std::memcpy(moved.data() + 4, little ? eight : eightBig, 4);
    moved.push_back(count[0]);
    moved.push_back(count[1]);
    moved.resize(10 + 12 * entries);
    if (!read(file, directory + 2, 12 * entries, moved.data() + 10)) return header;
    return moved;
}

bool ClaimedImageSize(const std::uint8_t* bytes, std::size_t size, std::uint64_t& width,
                      std::uint64_t& height) {
    if (bytes == nullptr) return false;
    const Bytes b(bytes, size);
    Size s;
    if (!(PngSize(b, s) || BmpSize(b, s) || JpegSize(b, s) || TiffSize(b, s) || PnmSize(b, s))) return false;
    width = s.width;
    height = s.height;
    return true;
}

bool DecodableSize(const std::uint8_t* bytes, std::size_t size) {
    std::uint64_t width = 0, height = 0;
    if (!ClaimedImageSize(bytes, size, width, height)) return false;
    return vellumor::WithinPixelLimit(width, height);
}

} // namespace ImagingLibrary::detail

namespace ImagingLibrary::detail {

bool DataCanHoldImage(const std::uint8_t* bytes, std::size_t size) {
    if (bytes == nullptr) return false;
    const Bytes b(bytes, size);
    Size s;
    if (PngSize(b, s)) return PngCanHold(b, bytes);
    if (BmpSize(b, s)) return true;
    if (JpegSize(b, s)) return JpegCanHold(b);
    return true;  // TIFF, PNM and compressed BMP: their decoders check before they allocate
}

bool CompleteFile(const std::uint8_t* bytes, std::size_t size) {
    if (bytes == nullptr) return false;
    const Bytes b(bytes, size);
    Size s;
    if (PngSize(b, s)) return PngComplete(b, bytes);
    if (BmpSize(b, s)) return BmpComplete(b);
    if (JpegSize(b, s)) return JpegComplete(b);
    if (TiffSize(b, s)) return TiffComplete(b);
    if (PnmSize(b, s)) return PnmComplete(b);
    return false;
}

} // namespace ImagingLibrary::detail
