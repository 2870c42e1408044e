/*
 * Encodes 8-bit matrices as complete PNG or BMP files in memory. For PNG, EncodePng sets up the
 * libpng structures in an Encoding, and Encode drives libpng, which hands its output piece by
 * piece to AppendToBuffer. The BMP path computes the file size first and then fills in header,
 * palette and rows itself. Both report failure by returning false, and a failed PNG may leave part
 * of its bytes in the buffer.
 */
#include "ImageEncoders.h"

#include <csetjmp>
#include <cstring>
#include <new>

#include <png.h>

namespace {

void AppendToBuffer(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
void NoFlush(png_structp) {}
// libpng does not allow its error handler to return. The jump lands at the setjmp in Encode, which
// then returns false.
[[noreturn]] void OnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void OnWarning(png_structp, png_const_charp) {}

/* The encoder's state, outside the function that calls setjmp. */
struct Encoding {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::vector<png_bytep> rows;
    cv::Mat rgb;
    // Runs on every way out of EncodePng, also when creating info failed; then only png is
    // released.
    ~Encoding() { png_destroy_write_struct(&png, info ? &info : nullptr); }
};

// The state lives in the caller's Encoding, so a jump back to setjmp skips no destructor and the
// rows are still released.
bool Encode(Encoding& e, const cv::Mat& image, std::vector<std::uint8_t>& png) {
    if (setjmp(png_jmpbuf(e.png)) != 0) return false;
    png_set_write_fn(e.png, &png, AppendToBuffer, NoFlush);
    const bool colour = image.channels() == 3;
    png_set_IHDR(e.png, e.info, static_cast<png_uint_32>(image.cols), static_cast<png_uint_32>(image.rows), 8,
                 colour ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(e.png, e.info);
    // The matrix holds BGR but the header promises RGB, so libpng swaps the channels as it writes.
    if (colour) png_set_bgr(e.png);
    e.rows.resize(static_cast<std::size_t>(image.rows));
    // Taking each row's address by ptr also suits a matrix whose rows are not adjacent in memory,
    // such as a region of a larger one.
    for (int y = 0; y < image.rows; ++y) e.rows[static_cast<std::size_t>(y)] = const_cast<png_bytep>(image.ptr(y));
    png_write_image(e.png, e.rows.data());
    png_write_end(e.png, nullptr);
    return true;
}

}  // namespace

bool EncodePng(const cv::Mat& image, std::vector<std::uint8_t>& png) {
    png.clear();
    if (image.empty() || image.depth() != CV_8U || (image.channels() != 1 && image.channels() != 3)) return false;
    Encoding e;
    e.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
    if (!e.png) return false;
    e.info = png_create_info_struct(e.png);
    if (!e.info) return false;
    try {
        return Encode(e, image, png);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool EncodeGreyBmp(const cv::Mat& grey, std::vector<std::uint8_t>& bmp) {
    if (grey.empty() || grey.type() != CV_8UC1) return false;
    // BMP rows are padded to a multiple of 4 bytes: 5 columns take 8 bytes, 4 columns take 4.
    const std::size_t stride = (static_cast<std::size_t>(grey.cols) + 3) & ~std::size_t{3};
    const std::size_t offset = 14 + 40 + 256 * 4;
    const std::size_t total = offset + stride * static_cast<std::size_t>(grey.rows);
    // The size field of the header has only 32 bits.
    if (total > 0xFFFFFFFFu) return false;
    try {
        // The zeros also serve as row padding, as the fourth byte of each palette entry and as the
        // header fields not set below.
        bmp.assign(total, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        // Shifting writes the lowest byte first, as BMP wants, whatever the byte order of the
        // machine.
        for (int i = 0; i < 4; ++i) bmp[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    bmp[0] = 'B';
    bmp[1] = 'M';
    put32(2, static_cast<std::uint32_t>(total));
    put32(10, static_cast<std::uint32_t>(offset));
    put32(14, 40);  // header size
    put32(18, static_cast<std::uint32_t>(grey.cols));
    put32(22, static_cast<std::uint32_t>(grey.rows));
    bmp[26] = 1;    // planes
    bmp[28] = 8;    // bits per pixel
    put32(46, 256); // palette entries
    for (std::uint32_t i = 0; i < 256; ++i) {
        // The palette starts at 54, after the 14 and 40 byte headers. Equal blue, green and red
        // make index i the grey level i.
        bmp[54 + 4 * i] = bmp[55 + 4 * i] = bmp[56 + 4 * i] = static_cast<std::uint8_t>(i);
    }
    for (int r = 0; r < grey.rows; ++r) {
        std::memcpy(bmp.data() + offset + stride * static_cast<std::size_t>(r), grey.ptr(grey.rows - 1 - r),
                    static_cast<std::size_t>(grey.cols));
    }
    return true;
}
