// PBM, PGM and PPM files by the layer's own code, text and binary. A bilevel
// pixel 1 is black. Text samples are clamped to the stated maximum and scaled
// to 0..255 (rounded down); binary samples are taken as stored.
#include <algorithm>
#include <vector>

#include "Decoders.h"
#include "GreyRows.h"

namespace ImagingLibrary::detail {
namespace {

bool IsSpace(std::uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

/* The file's bytes with a read position: numbers of the header and of the text forms. */
struct Reader {
    const std::uint8_t* bytes;
    std::size_t size;
    std::size_t at;

    /* Skips white space and # comments (up to the end of their line). */
    void SkipSpace() {
        for (;;) {
            while (at < size && IsSpace(bytes[at])) ++at;
            if (at >= size || bytes[at] != '#') return;
            while (at < size && bytes[at] != '\n' && bytes[at] != '\r') ++at;
        }
    }

    /* The next decimal number, saturated far beyond any valid value. */
    bool Number(std::uint64_t& value) {
        SkipSpace();
        if (at >= size || bytes[at] < '0' || bytes[at] > '9') return false;
        value = 0;
        while (at < size && bytes[at] >= '0' && bytes[at] <= '9') {
            if (value < (std::uint64_t{1} << 40)) value = value * 10 + (bytes[at] - '0');
            ++at;
        }
        return true;
    }

    /* A plain PBM pixel: one digit, with or without white space around it. */
    bool Bit(std::uint8_t& bit) {
        SkipSpace();
        if (at >= size || (bytes[at] != '0' && bytes[at] != '1')) return false;
        bit = bytes[at++] - '0';
        return true;
    }
};

} // namespace

Decoded DecodePnm(const std::uint8_t* bytes, std::size_t size, cv::Mat& grey) {
    if (size < 3 || bytes[0] != 'P' || bytes[1] < '1' || bytes[1] > '6') return Decoded::Damaged;
    const int kind = bytes[1] - '0';
    const bool bilevel = kind == 1 || kind == 4, colour = kind == 3 || kind == 6, text = kind <= 3;
    Reader in{bytes, size, 2};
    std::uint64_t width = 0, height = 0, maximum = 1;
    if (!in.Number(width) || !in.Number(height) || (!bilevel && !in.Number(maximum))) return Decoded::Damaged;
    if (width == 0 || height == 0 || maximum == 0) return Decoded::Damaged;
    if (maximum > 255) return Decoded::NotEightBit;
    const std::uint64_t samples = colour ? 3 : 1;
    // Before the image is made: every sample takes at least one byte (a digit, or a binary
    // byte), and every text sample but a plain PBM's at least two (a digit and a separator).
    if (text) {
        const std::uint64_t perSample = kind == 1 ? 1 : 2;
        if (size - in.at < width * height * samples * perSample - (perSample - 1)) return Decoded::Damaged;
    } else {
        ++in.at;  // the one white-space byte that ends the header
        const std::uint64_t row = bilevel ? (width + 7) / 8 : width * samples;
        if (in.at > size || row > (size - in.at) / height) return Decoded::Damaged;
    }
    cv::Mat image;
    image.allocator = grey.allocator;
    image.create(static_cast<int>(height), static_cast<int>(width), CV_8UC1);
    std::vector<std::uint8_t> rgb(colour ? 3 * width : 0);
    for (int y = 0; y < image.rows; ++y) {
        std::uint8_t* out = image.ptr(y);
        if (!text) {
            const std::uint8_t* row = bytes + in.at;
            if (bilevel) {
                for (int x = 0; x < image.cols; ++x) out[x] = (row[x >> 3] >> (7 - (x & 7))) & 1 ? 0 : 255;
                in.at += (width + 7) / 8;
            } else if (colour) {
                ColourRowToGrey(row, ColourOrder::Rgb, image.cols, out);
                in.at += 3 * width;
            } else {
                std::copy(row, row + width, out);
                in.at += width;
            }
            continue;
        }
        for (int x = 0; x < image.cols; ++x) {
            if (bilevel) {
                std::uint8_t bit = 0;
                if (!in.Bit(bit)) return Decoded::Damaged;
                out[x] = bit ? 0 : 255;
                continue;
            }
            for (std::uint64_t s = 0; s < samples; ++s) {
                std::uint64_t value = 0;
                if (!in.Number(value)) return Decoded::Damaged;
                const std::uint64_t sample = std::min(value, maximum) * 255 / maximum;
                (colour ? rgb[3 * x + s] : out[x]) = static_cast<std::uint8_t>(sample);
            }
        }
        if (colour) ColourRowToGrey(rgb.data(), ColourOrder::Rgb, image.cols, out);
    }
    grey = image;
    return Decoded::Grey;
}

} // namespace ImagingLibrary::detail
