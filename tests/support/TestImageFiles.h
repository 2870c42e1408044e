// Image files for the robustness tests, written with libpng, libtiff and a few
// lines for BMP, so that those test binaries load no image codecs beyond the
// library's own (ThreadSanitizer then sees every codec thread of the run).
#ifndef TESTS_SUPPORT_TEST_IMAGE_FILES_H
#define TESTS_SUPPORT_TEST_IMAGE_FILES_H

#include <png.h>
#include <tiffio.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace test_images {

/* The rows of an 8-bit grey image as a PNG file; libpng's errors come back through longjmp. */
inline bool WritePngRows(std::FILE* out, const cv::Mat& grey) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    volatile bool ok = false;
    if (info && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, out);
        png_set_IHDR(png, info, grey.cols, grey.rows, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < grey.rows; ++y) png_write_row(png, const_cast<png_bytep>(grey.ptr(y)));
        png_write_end(png, nullptr);
        ok = true;
    }
    png_destroy_write_struct(&png, &info);
    return ok;
}

/* Writes an 8-bit grey image as PNG, BMP or TIFF, as the name's extension says; false when it
   could not. */
inline bool Write(const std::string& name, const cv::Mat& grey) {
    if (grey.type() != CV_8UC1 || grey.empty()) return false;
    const std::string extension = name.substr(name.find_last_of('.') + 1);
    if (extension == "tif") {
        TIFF* tif = TIFFOpen(name.c_str(), "w");
        if (!tif) return false;
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, grey.cols);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, grey.rows);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 8);
        bool ok = true;
        for (int y = 0; y < grey.rows; ++y) ok = ok && TIFFWriteScanline(tif, const_cast<std::uint8_t*>(grey.ptr(y)), y, 0) >= 0;
        TIFFClose(tif);
        return ok;
    }
    std::FILE* out = std::fopen(name.c_str(), "wb");
    if (!out) return false;
    bool ok = true;
    if (extension == "png") {
        ok = WritePngRows(out, grey);
    } else {  // BMP: a grey palette, rows bottom up, each padded to 4 bytes
        const std::size_t stride = (std::size_t(grey.cols) + 3) & ~std::size_t{3};
        std::vector<std::uint8_t> b(14 + 40 + 1024 + stride * grey.rows, 0);
        auto put32 = [&](std::size_t at, std::uint32_t v) { for (int i = 0; i < 4; ++i) b[at + i] = std::uint8_t(v >> (8 * i)); };
        b[0] = 'B'; b[1] = 'M';
        put32(2, std::uint32_t(b.size())); put32(10, 14 + 40 + 1024); put32(14, 40);
        put32(18, std::uint32_t(grey.cols)); put32(22, std::uint32_t(grey.rows)); b[26] = 1; b[28] = 8;
        for (int i = 0; i < 256; ++i) b[54 + 4 * i] = b[55 + 4 * i] = b[56 + 4 * i] = std::uint8_t(i);
        for (int r = 0; r < grey.rows; ++r) std::memcpy(&b[1078 + stride * r], grey.ptr(grey.rows - 1 - r), grey.cols);
        ok = std::fwrite(b.data(), 1, b.size(), out) == b.size();
    }
    return std::fclose(out) == 0 && ok;
}

} // namespace test_images

#endif
