/*
 * Turns an 8-bit grey or BGR image into PNG bytes in memory through libpng, and touches the disk
 * only once the whole picture is encoded. EncodePng checks the image and creates the libpng
 * structs inside an Encoding, Encode then makes the writing calls in the order libpng expects, and
 * WritePng stores the finished bytes. A libpng error jumps back to the setjmp in Encode and comes
 * out as false.
 */
#include "PngFile.h"

#include <csetjmp>
#include <cstdio>

#include <png.h>

namespace {

void AppendToBuffer(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
void NoFlush(png_structp) {}
[[noreturn]] void OnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void OnWarning(png_structp, png_const_charp) {}

/* The encoder's state, outside the function that calls setjmp. */
struct Encoding {
    png_structp png = nullptr;
    png_infop info = nullptr;
    // Held here and not as a local of Encode, because a longjmp out of libpng would skip a local
    // vector's destructor.
    std::vector<png_bytep> rows;
    cv::Mat rgb;
    // Also runs after a failed create call: libpng does nothing for a null png, and a null info is
    // not passed on.
    ~Encoding() { png_destroy_write_struct(&png, info ? &info : nullptr); }
};

bool Encode(Encoding& e, const cv::Mat& image, std::vector<std::uint8_t>& png) {
    // OnError lands here with 1, so this must be set before the writing calls below.
    if (setjmp(png_jmpbuf(e.png)) != 0) return false;
    png_set_write_fn(e.png, &png, AppendToBuffer, NoFlush);
    const bool colour = image.channels() == 3;
    png_set_IHDR(e.png, e.info, static_cast<png_uint_32>(image.cols), static_cast<png_uint_32>(image.rows), 8,
                 colour ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(e.png, e.info);
    // The rows stay in OpenCV's BGR order; libpng swaps the channels while writing, so no
    // converted copy is needed.
    if (colour) png_set_bgr(e.png);
    e.rows.resize(static_cast<std::size_t>(image.rows));
    // Asking for each row's address keeps images with padding between rows correct, such as a
    // region of a larger one. libpng only reads the rows here, hence the const_cast.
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

bool WritePng(const std::string& file, const cv::Mat& image) {
    std::vector<std::uint8_t> png;
    // Encoding comes before fopen, so a refused image leaves an existing file untouched.
    if (!EncodePng(image, png)) return false;
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (!out) return false;
    const bool written = std::fwrite(png.data(), 1, png.size(), out) == png.size();
    // Buffered bytes may reach the disk only at fclose, so its result counts as much as fwrite's.
    const bool closed = std::fclose(out) == 0;
    if (written && closed) return true;
    std::remove(file.c_str());
    return false;
}
