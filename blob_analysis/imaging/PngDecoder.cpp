// PNG files through libpng, with error and warning handlers of the layer's own:
// a damaged file is reported as such instead of the codec printing.
#include <algorithm>
#include <csetjmp>
#include <vector>

#include <png.h>

#include "Decoders.h"
#include "GreyRows.h"

namespace ImagingLibrary::detail {
namespace {

/* Where libpng reads from: the file's bytes in memory. */
struct Source {
    const std::uint8_t* bytes;
    std::size_t size;
    std::size_t at;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t length) {
    auto* source = static_cast<Source*>(png_get_io_ptr(png));
    if (length > source->size - source->at) png_error(png, "cut short");
    std::copy(source->bytes + source->at, source->bytes + source->at + length, out);
    source->at += length;
}

/* libpng's handlers: an error leaves the decoder through longjmp, as libpng requires; a
   warning (an odd ancillary chunk) changes nothing about the pixels and is dropped. */
[[noreturn]] void OnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void OnWarning(png_structp, png_const_charp) {}

/* Everything one decoding changes. It lives in the caller's frame, outside the function that
   calls setjmp, so that a longjmp leaves no object of that frame in an undefined state. */
struct Decoding {
    png_structp png = nullptr;
    png_infop info = nullptr;
    Source source{};
    std::vector<png_bytep> rows;
    std::vector<png_byte> colour; // one colour row, or the whole colour image when interlaced
    cv::Mat image;
    ~Decoding() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

/* The colour rows of an interlaced file are complete only after the last pass, so such a file
   is read whole in colour and converted afterwards; every other colour file row by row. */
void ReadColour(Decoding& d, png_uint_32 width, png_uint_32 height, bool interlaced) {
    const std::size_t rowBytes = std::size_t{width} * 3;
    if (interlaced) {
        d.colour.resize(rowBytes * height);
        d.rows.resize(height);
        for (png_uint_32 y = 0; y < height; ++y) d.rows[y] = d.colour.data() + rowBytes * y;
        png_read_image(d.png, d.rows.data());
        for (png_uint_32 y = 0; y < height; ++y) {
            ColourRowToGrey(d.rows[y], ColourOrder::Rgb, static_cast<int>(width), d.image.ptr(static_cast<int>(y)));
        }
        return;
    }
    d.colour.resize(rowBytes);
    for (png_uint_32 y = 0; y < height; ++y) {
        png_read_row(d.png, d.colour.data(), nullptr);
        ColourRowToGrey(d.colour.data(), ColourOrder::Rgb, static_cast<int>(width), d.image.ptr(static_cast<int>(y)));
    }
}

Decoded Read(Decoding& d) {
    if (setjmp(png_jmpbuf(d.png)) != 0) return Decoded::Damaged;
    png_set_read_fn(d.png, &d.source, ReadFromMemory);
    // Benign errors (a palette index beyond the palette, say) are errors here: the file is damaged.
    png_set_benign_errors(d.png, 0);
    png_read_info(d.png, d.info);
    const int depth = png_get_bit_depth(d.png, d.info);
    const int colour = png_get_color_type(d.png, d.info);
    if (depth == 16) return Decoded::NotEightBit;
    if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(d.png);
    if ((colour & PNG_COLOR_MASK_COLOR) == 0 && depth < 8) png_set_expand_gray_1_2_4_to_8(d.png);
    // Alpha, and the alpha that expanding a palette's transparency adds, are dropped.
    if ((colour & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(d.png, d.info, PNG_INFO_tRNS) != 0) {
        png_set_strip_alpha(d.png);
    }
    const bool interlaced = png_set_interlace_handling(d.png) > 1;
    png_read_update_info(d.png, d.info);
    const int channels = png_get_channels(d.png, d.info);
    const png_uint_32 width = png_get_image_width(d.png, d.info);
    const png_uint_32 height = png_get_image_height(d.png, d.info);
    if ((channels != 1 && channels != 3) || png_get_rowbytes(d.png, d.info) != std::size_t{width} * channels) {
        return Decoded::Damaged;
    }
    d.image.create(static_cast<int>(height), static_cast<int>(width), CV_8UC1);
    if (channels == 1) {
        d.rows.resize(height);
        for (png_uint_32 y = 0; y < height; ++y) d.rows[y] = d.image.ptr<png_byte>(static_cast<int>(y));
        png_read_image(d.png, d.rows.data());
    } else {
        ReadColour(d, width, height, interlaced);
    }
    png_read_end(d.png, nullptr);
    return Decoded::Grey;
}

} // namespace

Decoded DecodePng(const std::uint8_t* bytes, std::size_t size, cv::Mat& grey) {
    Decoding d;
    d.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
    if (d.png == nullptr) return Decoded::Damaged;
    d.info = png_create_info_struct(d.png);
    if (d.info == nullptr) return Decoded::Damaged;
    d.source = Source{bytes, size, 0};
    d.image.allocator = grey.allocator;
    const Decoded result = Read(d);
    if (result == Decoded::Grey) grey = d.image;
    return result;
}

} // namespace ImagingLibrary::detail
