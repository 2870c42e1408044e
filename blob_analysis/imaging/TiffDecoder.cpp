// TIFF files through libtiff, read from memory with error and warning handlers
// of the layer's own (nothing reaches standard error; any error makes the file
// damaged). Pixels come from libtiff's RGBA reading strip by strip (or tile by
// tile), converted to grey row by row.
#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <vector>

#include <tiffio.h>

#include "Decoders.h"
#include "GreyRows.h"

namespace ImagingLibrary::detail {
namespace {

/* The file in memory as libtiff's client I/O sees it, and whether libtiff reported an error. */
struct Source {
    const std::uint8_t* bytes;
    std::size_t size;
    std::size_t at;
    bool failed;
};

tmsize_t ReadProc(thandle_t handle, void* out, tmsize_t length) {
    auto* s = static_cast<Source*>(handle);
    if (length < 0) return -1;
    const std::size_t n = std::min(static_cast<std::size_t>(length), s->size - s->at);
    std::memcpy(out, s->bytes + s->at, n);
    s->at += n;
    return static_cast<tmsize_t>(n);
}
tmsize_t WriteProc(thandle_t, void*, tmsize_t) { return -1; }
toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
    auto* s = static_cast<Source*>(handle);
    const std::uint64_t base = whence == SEEK_CUR ? s->at : whence == SEEK_END ? s->size : 0;
    const std::uint64_t target = base + offset;
    if (target > s->size) return static_cast<toff_t>(-1);
    s->at = static_cast<std::size_t>(target);
    return target;
}
int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t handle) { return static_cast<Source*>(handle)->size; }
/* The bytes are in memory already: libtiff reads them where they are, as from a mapped file. */
int MapProc(thandle_t handle, void** base, toff_t* size) {
    auto* s = static_cast<Source*>(handle);
    *base = const_cast<std::uint8_t*>(s->bytes);
    *size = s->size;
    return 1;
}
void UnmapProc(thandle_t, void*, toff_t) {}

int OnError(TIFF*, void* source, const char*, const char*, va_list) {
    static_cast<Source*>(source)->failed = true;
    return 1;  // handled: libtiff's own handler, which prints, is not called
}
int OnWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct CloseTiff {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};
struct FreeOptions {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

/* How many bytes of samples one byte of a compression's data can give at most; 0 for a
   compression the layer does not read. */
double ExpansionLimit(std::uint16_t compression, std::uint32_t width, std::uint16_t samplesPerPixel) {
    switch (compression) {
    case COMPRESSION_NONE: return 1.0;
    case COMPRESSION_PACKBITS: return 64.0;              // 128 repeated bytes from 2
    case COMPRESSION_LZW: return 4096.0 * 8.0 / 9.0;     // a string of at most 4096 bytes per 9-bit code
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE: return 1032.0;             // deflate's longest match per fewest bits
    case COMPRESSION_JPEG:
    case COMPRESSION_OJPEG:  // a block of the smallest component per bit: 8 x 8 pixels subsampled up to 4 x 4
        return 64.0 * 16.0 * 8.0 * samplesPerPixel;
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTRLEW:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4: return width;            // a bilevel row per bit at best
    default: return 0.0;
    }
}

/* Whether the strips' or tiles' data can hold the image the directory claims. */
bool DataCanHoldImage(TIFF* tif, std::uint32_t width, std::uint32_t height, std::uint16_t bits,
                      std::uint16_t samplesPerPixel) {
    std::uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    const double limit = ExpansionLimit(compression, width, samplesPerPixel);
    const bool tiled = TIFFIsTiled(tif) != 0;
    std::uint64_t* counts = nullptr;
    if (!TIFFGetField(tif, tiled ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS, &counts) || !counts) return false;
    const std::uint32_t pieces = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    double data = 0.0;
    for (std::uint32_t i = 0; i < pieces; ++i) data += static_cast<double>(counts[i]);
    const double samples = double(width) * height * samplesPerPixel * bits / 8.0;
    return data * limit >= samples;
}

/* Copies rows of RGBA pixels, stored bottom row first as libtiff's RGBA reading gives them, into
   the grey image: raster row (last - r) becomes image row top + r, columns left to left + count. */
void RasterToGrey(const std::uint32_t* raster, std::uint32_t stride, std::uint32_t last, std::uint32_t rows,
                  cv::Mat& image, std::uint32_t top, std::uint32_t left, std::uint32_t count) {
    for (std::uint32_t r = 0; r < rows; ++r) {
        const auto* rgba = reinterpret_cast<const std::uint8_t*>(raster + std::size_t(last - r) * stride);
        ColourRowToGrey(rgba, ColourOrder::Rgba, static_cast<int>(count), image.ptr(static_cast<int>(top + r)) + left);
    }
}

/* Whether the file's rows can be read one by one as they are stored: 8-bit grey or RGB strips
   without extra samples, top row first or (bottom-left orientation) last, as such files have
   always been read. Libtiff's RGBA reading gives the same samples and needs an RGBA copy of a
   whole strip. */
bool PlainRows(TIFF* tif, std::uint16_t bits, std::uint16_t samplesPerPixel) {
    std::uint16_t photometric = 0, planar = PLANARCONFIG_CONTIG;
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric)) return false;
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    const bool grey = photometric == PHOTOMETRIC_MINISBLACK && samplesPerPixel == 1;
    const bool rgb = photometric == PHOTOMETRIC_RGB && samplesPerPixel == 3;
    return bits == 8 && (grey || rgb) && planar == PLANARCONFIG_CONTIG && !TIFFIsTiled(tif);
}

bool ReadRows(TIFF* tif, std::uint16_t samplesPerPixel, cv::Mat& image) {
    if (TIFFScanlineSize64(tif) != std::uint64_t(image.cols) * samplesPerPixel) return false;
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    const bool bottomUp = orientation == ORIENTATION_BOTLEFT;
    std::vector<std::uint8_t> rgb(samplesPerPixel == 3 ? std::size_t(image.cols) * 3 : 0);
    for (int stored = 0; stored < image.rows; ++stored) {
        std::uint8_t* out = image.ptr(bottomUp ? image.rows - 1 - stored : stored);
        void* row = samplesPerPixel == 3 ? rgb.data() : out;
        if (TIFFReadScanline(tif, row, static_cast<std::uint32_t>(stored), 0) < 0) return false;
        if (samplesPerPixel == 3) ColourRowToGrey(rgb.data(), ColourOrder::Rgb, image.cols, out);
    }
    return true;
}

bool ReadRgba(TIFF* tif, cv::Mat& image) {
    const auto width = static_cast<std::uint32_t>(image.cols), height = static_cast<std::uint32_t>(image.rows);
    if (TIFFIsTiled(tif)) {
        std::uint32_t tileWidth = 0, tileHeight = 0;
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileHeight);
        if (tileWidth == 0 || tileHeight == 0) return false;
        std::vector<std::uint32_t> raster(std::size_t(tileWidth) * tileHeight);
        for (std::uint32_t y = 0; y < height; y += tileHeight) {
            for (std::uint32_t x = 0; x < width; x += tileWidth) {
                if (!TIFFReadRGBATile(tif, x, y, raster.data())) return false;
                const std::uint32_t rows = std::min(tileHeight, height - y);
                RasterToGrey(raster.data(), tileWidth, tileHeight - 1, rows, image, y, x, std::min(tileWidth, width - x));
            }
        }
        return true;
    }
    std::uint32_t rowsPerStrip = height;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    rowsPerStrip = std::clamp<std::uint32_t>(rowsPerStrip, 1, height);
    std::vector<std::uint32_t> raster(std::size_t(width) * rowsPerStrip);
    for (std::uint32_t y = 0; y < height; y += rowsPerStrip) {
        if (!TIFFReadRGBAStrip(tif, y, raster.data())) return false;
        const std::uint32_t rows = std::min(rowsPerStrip, height - y);
        RasterToGrey(raster.data(), width, rows - 1, rows, image, y, 0, width);
    }
    return true;
}

Decoded Read(TIFF* tif, const Source& source, cv::Mat& image) {
    std::uint32_t width = 0, height = 0;
    std::uint16_t bits = 1, samplesPerPixel = 1, format = SAMPLEFORMAT_UINT;
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height)) {
        return Decoded::Damaged;
    }
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samplesPerPixel);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    if (bits > 8 || format == SAMPLEFORMAT_IEEEFP) return Decoded::NotEightBit;
    char reason[1024];
    if (width == 0 || height == 0 || source.failed || !TIFFRGBAImageOK(tif, reason)) return Decoded::Damaged;
    if (!DataCanHoldImage(tif, width, height, bits, samplesPerPixel)) return Decoded::Damaged;
    image.create(static_cast<int>(height), static_cast<int>(width), CV_8UC1);
    const bool read = PlainRows(tif, bits, samplesPerPixel) ? ReadRows(tif, samplesPerPixel, image) : ReadRgba(tif, image);
    return read && !source.failed ? Decoded::Grey : Decoded::Damaged;
}

} // namespace

Decoded DecodeTiff(const std::uint8_t* bytes, std::size_t size, cv::Mat& grey) {
    Source source{bytes, size, 0, false};
    const std::unique_ptr<TIFFOpenOptions, FreeOptions> options(TIFFOpenOptionsAlloc());
    if (!options) return Decoded::Damaged;
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), OnError, &source);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), OnWarning, &source);
    const std::unique_ptr<TIFF, CloseTiff> tif(TIFFClientOpenExt("image", "r", &source, ReadProc, WriteProc, SeekProc,
                                                                 CloseProc, SizeProc, MapProc, UnmapProc, options.get()));
    if (!tif) return Decoded::Damaged;
    cv::Mat image;
    image.allocator = grey.allocator;
    const Decoded result = Read(tif.get(), source, image);
    if (result == Decoded::Grey) grey = image;
    return result;
}

} // namespace ImagingLibrary::detail
