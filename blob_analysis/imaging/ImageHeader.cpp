// Image sizes from file headers: only the few fields that state width and height
// are read; everything else is left to the decoders.
#include "ImageHeader.h"

#include <cstring>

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

} // namespace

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
    return WithinPixelLimit(width, height);
}

} // namespace ImagingLibrary::detail
