// The decoders of every format against OpenCV's image codecs, which this test
// binary links as the reference the layer's pixels have always matched: files
// of the kinds each format's writers make (palettes, bit depths, compressions,
// strips and tiles, text and binary) decode to OpenCV's pixels and grey
// conversion. Then files whose data cannot hold the image they claim, refused
// before the image is allocated.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <tiffio.h>
#include <zlib.h>

#include "ImagingLibrary.h"
#include "ImagingTestFixture.h"
#include "ScratchDir.h"
#include "StandardErrorCapture.h"
#include "vellumor/ImageFileCheck.h"

using namespace ImagingLibrary;

namespace {

using imaging_test::Bytes;
using Colour = std::array<std::uint8_t, 3>;  // B, G, R

void Put16(Bytes& b, std::uint32_t v) { b.push_back(v & 0xFF); b.push_back((v >> 8) & 0xFF); }
void Put32(Bytes& b, std::uint32_t v) { Put16(b, v & 0xFFFF); Put16(b, v >> 16); }

/* A BMP file: the given header size (12 for OS/2, 40 otherwise), palette, bit-field masks and
   pixel data as stored. */
Bytes Bmp(int width, int height, int bits, std::uint32_t compression, const std::vector<Colour>& palette,
          const Bytes& data, std::uint32_t headerSize = 40, const std::vector<std::uint32_t>& masks = {}) {
    const std::size_t entry = headerSize == 12 ? 3 : 4;
    const std::uint32_t offset = static_cast<std::uint32_t>(14 + headerSize + 4 * masks.size() + entry * palette.size());
    Bytes b{'B', 'M'};
    Put32(b, offset + static_cast<std::uint32_t>(data.size()));
    Put32(b, 0);
    Put32(b, offset);
    Put32(b, headerSize);
    if (headerSize == 12) {
        Put16(b, width); Put16(b, height); Put16(b, 1); Put16(b, bits);
    } else {
        Put32(b, width); Put32(b, static_cast<std::uint32_t>(height)); Put16(b, 1); Put16(b, bits);
        Put32(b, compression); Put32(b, static_cast<std::uint32_t>(data.size()));
        Put32(b, 0); Put32(b, 0); Put32(b, static_cast<std::uint32_t>(palette.size())); Put32(b, 0);
    }
    for (std::uint32_t m : masks) Put32(b, m);
    for (const Colour& c : palette) {
        b.insert(b.end(), c.begin(), c.end());
        if (entry == 4) b.push_back(0);
    }
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

/* Rows of width pixels of bits each, padded to 4 bytes, from a pattern of values. */
Bytes BmpRows(int width, int height, int bits) {
    const std::size_t stride = (std::size_t(width) * bits + 31) / 32 * 4;
    Bytes data(stride * height);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>((i * 37 + i / stride * 11) % 251);
    return data;
}

std::vector<Colour> Palette(int n) {
    std::vector<Colour> p;
    for (int i = 0; i < n; ++i) p.push_back({std::uint8_t(i * 53), std::uint8_t(255 - i * 29), std::uint8_t(i * 97)});
    return p;
}

/* A TIFF file written by libtiff: samples from a pattern; a tile size of 0 writes strips. */
struct TiffKind {
    std::uint16_t bits = 8, samples = 1, photometric = PHOTOMETRIC_MINISBLACK, compression = COMPRESSION_NONE;
    std::uint16_t planar = PLANARCONFIG_CONTIG, extra = 0, orientation = ORIENTATION_TOPLEFT;
    std::uint32_t rowsPerStrip = 4, tile = 0;
};

bool WriteTiff(const std::string& name, int width, int height, const TiffKind& k) {
    TIFF* tif = TIFFOpen(name.c_str(), "w");
    if (!tif) return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, k.bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, k.samples);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, k.photometric);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, k.compression);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, k.planar);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, k.orientation);
    if (k.extra) {
        const std::uint16_t kinds[] = {k.extra};
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, kinds);
    }
    std::vector<std::uint16_t> map(std::size_t{1} << k.bits);
    if (k.photometric == PHOTOMETRIC_PALETTE) {
        std::vector<std::uint16_t> r(map.size()), g(map.size()), b(map.size());
        for (std::size_t i = 0; i < map.size(); ++i) {
            r[i] = std::uint16_t(i * 4099 % 65536); g[i] = std::uint16_t(65535 - i * 997 % 65536); b[i] = std::uint16_t(i * 25000 % 65536);
        }
        TIFFSetField(tif, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
    }
    auto pattern = [](std::size_t i) { return static_cast<std::uint8_t>((i * 37 + i / 7 * 13) % 256); };
    bool ok = true;
    if (k.tile) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, k.tile);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, k.tile);
        std::vector<std::uint8_t> tile(TIFFTileSize(tif));
        for (std::uint32_t t = 0; t < TIFFNumberOfTiles(tif); ++t) {
            for (std::size_t i = 0; i < tile.size(); ++i) tile[i] = pattern(i + t * 131);
            ok = ok && TIFFWriteEncodedTile(tif, t, tile.data(), static_cast<tmsize_t>(tile.size())) >= 0;
        }
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, k.rowsPerStrip);
        std::vector<std::uint8_t> row(TIFFScanlineSize(tif));
        const int planes = k.planar == PLANARCONFIG_SEPARATE ? k.samples : 1;
        for (int plane = 0; plane < planes; ++plane) {
            for (int y = 0; y < height; ++y) {
                for (std::size_t i = 0; i < row.size(); ++i) row[i] = pattern(i + std::size_t(y) * 1000 + plane * 77);
                ok = ok && TIFFWriteScanline(tif, row.data(), y, static_cast<std::uint16_t>(plane)) >= 0;
            }
        }
    }
    TIFFClose(tif);
    return ok;
}

/* A CMYK JPEG written by libjpeg, as Adobe's applications write them; with arithmetic, an
   arithmetic-coded grey one. */
Bytes CmykJpeg(int width, int height, bool arithmetic = false) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = width;
    info.image_height = height;
    info.input_components = arithmetic ? 1 : 4;
    info.in_color_space = arithmetic ? JCS_GRAYSCALE : JCS_CMYK;
    jpeg_set_defaults(&info);
    info.arith_code = arithmetic ? TRUE : FALSE;
    jpeg_set_quality(&info, 90, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(std::size_t(width) * info.input_components);
    for (int y = 0; y < height; ++y) {
        for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<JSAMPLE>((i * 29 + y * 17) % 256);
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    Bytes bytes(out, out + size);
    std::free(out);
    return bytes;
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

class Decoders : public imaging_test::ImagingFixture {
protected:
    /* The layer's verdict and pixels equal OpenCV's decoding and grey conversion of the file. */
    void ExpectOpenCvsPixels(const std::string& name) {
        const cv::Mat decoded = cv::imread(name, cv::IMREAD_ANYDEPTH | cv::IMREAD_ANYCOLOR);
        const ImageFileStatus status = CheckImageFile(name.c_str());
        ASSERT_FALSE(decoded.empty()) << name << ": the reference reads it";
        ASSERT_EQ(decoded.depth(), CV_8U) << name;
        ASSERT_EQ(status, ImageFileStatus::Readable) << name;
        cv::Mat expected = decoded;
        if (decoded.channels() == 3) cv::cvtColor(decoded, expected, cv::COLOR_BGR2GRAY);
        if (decoded.channels() == 4) cv::cvtColor(decoded, expected, cv::COLOR_BGRA2GRAY);
        ImagingId id = image(decoded.cols, decoded.rows);
        LoadImageFile(name.c_str(), id);
        EXPECT_EQ(pixels(id), Bytes(expected.datastart, expected.dataend)) << name;
    }

    void Write(const std::string& name, const Bytes& bytes) { scratch_.write(name, std::string(bytes.begin(), bytes.end())); }

    ScratchDir scratch_;
};

TEST_F(Decoders, BmpFilesOfEveryKindGiveOpenCvsPixels) {
    // RLE8: a run, an absolute block of 3 (padded), a delta, end of line, a run, end of bitmap.
    // RLE4: a run, end of line, an absolute block of 4, a delta, a run, end of line, a full row.
    const Bytes rle8{4, 7, 0, 3, 1, 2, 3, 0, 0, 2, 1, 1, 2, 9, 0, 0, 6, 5, 0, 1};
    const Bytes rle4{5, 0x12, 0, 0, 0, 4, 0x34, 0x56, 0, 2, 1, 0, 2, 0x9A, 0, 0, 7, 0x7F, 0, 0};
    const struct { const char* name; Bytes file; } cases[] = {
        {"one-bit.bmp", Bmp(21, 5, 1, 0, Palette(2), BmpRows(21, 5, 1))},
        {"four-bit.bmp", Bmp(21, 5, 4, 0, Palette(16), BmpRows(21, 5, 4))},
        {"eight-bit.bmp", Bmp(21, 5, 8, 0, Palette(256), BmpRows(21, 5, 8))},
        {"short-palette.bmp", Bmp(21, 5, 8, 0, Palette(251), BmpRows(21, 5, 8))},
        {"sixteen-555.bmp", Bmp(21, 5, 16, 0, {}, BmpRows(21, 5, 16))},
        {"sixteen-565.bmp", Bmp(21, 5, 16, 3, {}, BmpRows(21, 5, 16), 40, {0xF800, 0x07E0, 0x001F})},
        {"colour.bmp", Bmp(21, 5, 24, 0, {}, BmpRows(21, 5, 24))},
        {"top-down.bmp", Bmp(21, -5, 24, 0, {}, BmpRows(21, 5, 24))},
        {"thirty-two.bmp", Bmp(21, 5, 32, 0, {}, BmpRows(21, 5, 32))},
        {"os2.bmp", Bmp(21, 5, 8, 0, Palette(256), BmpRows(21, 5, 8), 12)},
        {"rle8.bmp", Bmp(7, 3, 8, 1, Palette(256), rle8)},
        {"rle4.bmp", Bmp(7, 3, 4, 2, Palette(16), rle4)},
    };
    for (const auto& c : cases) {
        Write(c.name, c.file);
        ExpectOpenCvsPixels(c.name);
    }
}

// Uncompressed files are decoded as their rows are read: grey files with the grey palette straight
// into the image, many rows per read, others a few hundred kilobytes of rows at a time. Files of
// several reads in either row order, padded or not, give OpenCV's pixels; one cut short by a byte
// is refused, not decoded with a row missing.
TEST_F(Decoders, BmpFilesReadRowByRowGiveOpenCvsPixels) {
    std::vector<Colour> grey;
    for (int i = 0; i < 256; ++i) grey.push_back({std::uint8_t(i), std::uint8_t(i), std::uint8_t(i)});
    const struct { const char* name; Bytes file; } cases[] = {
        {"grey-padded.bmp", Bmp(1001, 1100, 8, 0, grey, BmpRows(1001, 1100, 8))},
        {"grey-top-down.bmp", Bmp(1024, -1100, 8, 0, grey, BmpRows(1024, 1100, 8))},
        {"palette.bmp", Bmp(1001, 600, 8, 0, Palette(256), BmpRows(1001, 600, 8))},
        {"colour.bmp", Bmp(301, 1000, 24, 0, {}, BmpRows(301, 1000, 24))},
        {"colour-top-down.bmp", Bmp(301, -1000, 32, 0, {}, BmpRows(301, 1000, 32))},
    };
    for (const auto& c : cases) {
        Write(c.name, c.file);
        ExpectOpenCvsPixels(c.name);
        const Bytes cut(c.file.begin(), c.file.end() - 1);
        Write(std::string("cut-") + c.name, cut);
        EXPECT_EQ(CheckImageFile((std::string("cut-") + c.name).c_str()), ImageFileStatus::Damaged) << c.name;
    }
}

TEST_F(Decoders, PnmFilesOfEveryKindGiveOpenCvsPixels) {
    Bytes p5 = Text("P5\n# fifteen levels\n4 2\n15\n");
    for (std::uint8_t v : {0, 3, 9, 15, 15, 7, 1, 2}) p5.push_back(v);
    Bytes p6 = Text("P6 3 2 255\n");
    for (int i = 0; i < 18; ++i) p6.push_back(static_cast<std::uint8_t>(i * 14));
    const struct { const char* name; Bytes file; } cases[] = {
        {"plain.pbm", Text("P1\n# bilevel\n5 2\n1 0 1 1 0\n00110\n")},
        {"plain.pgm", Text("P2 4 4 255\n1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n")},
        {"beyond-maximum.pgm", Text("P2 6 1 100 0 1 50 99 100 200\n")},
        {"fifteen-levels-text.pgm", Text("P2 6 1 15 0 1 7 14 15 200\n")},
        {"two-levels.pgm", Text("P2 3 1 1 0 1 1\n")},
        {"hundred-levels.ppm", Text("P3 2 1 100 0 50 100 100 100 100\n")},
        {"plain.ppm", Text("P3 2 2 255 255 0 0  0 255 0  0 0 255  9 99 199\n")},
        {"binary.pbm", Bytes{'P', '4', ' ', '1', '0', ' ', '2', '\n', 0xA5, 0xC0, 0x3C, 0x40}},
        {"fifteen-levels.pgm", p5},
        {"binary.ppm", p6},
    };
    for (const auto& c : cases) {
        Write(c.name, c.file);
        ExpectOpenCvsPixels(c.name);
    }
}

TEST_F(Decoders, TiffFilesOfEveryKindGiveOpenCvsPixels) {
    auto kind = [](std::function<void(TiffKind&)> change) { TiffKind k; change(k); return k; };
    const struct { const char* name; TiffKind kind; } cases[] = {
        {"grey.tif", TiffKind{}},
        {"grey-lzw.tif", kind([](TiffKind& k) { k.compression = COMPRESSION_LZW; })},
        {"grey-deflate.tif", kind([](TiffKind& k) { k.compression = COMPRESSION_ADOBE_DEFLATE; k.rowsPerStrip = 64; })},
        {"grey-packbits.tif", kind([](TiffKind& k) { k.compression = COMPRESSION_PACKBITS; })},
        {"rgb.tif", kind([](TiffKind& k) { k.samples = 3; k.photometric = PHOTOMETRIC_RGB; })},
        {"rgb-planes.tif", kind([](TiffKind& k) { k.samples = 3; k.photometric = PHOTOMETRIC_RGB; k.planar = PLANARCONFIG_SEPARATE; })},
        {"rgba.tif", kind([](TiffKind& k) { k.samples = 4; k.photometric = PHOTOMETRIC_RGB; k.extra = EXTRASAMPLE_UNASSALPHA; })},
        {"palette.tif", kind([](TiffKind& k) { k.photometric = PHOTOMETRIC_PALETTE; })},
        {"white-is-zero.tif", kind([](TiffKind& k) { k.bits = 1; k.photometric = PHOTOMETRIC_MINISWHITE; })},
        {"tiled.tif", kind([](TiffKind& k) { k.tile = 16; })},
        {"tiled-rgb.tif", kind([](TiffKind& k) { k.tile = 16; k.samples = 3; k.photometric = PHOTOMETRIC_RGB; })},
        {"bottom-up.tif", kind([](TiffKind& k) { k.orientation = ORIENTATION_BOTLEFT; })},
        {"bottom-up-rgb.tif", kind([](TiffKind& k) { k.orientation = ORIENTATION_BOTLEFT; k.samples = 3; k.photometric = PHOTOMETRIC_RGB; })},
        {"white-is-zero-8.tif", kind([](TiffKind& k) { k.photometric = PHOTOMETRIC_MINISWHITE; })},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(WriteTiff(c.name, 37, 23, c.kind)) << c.name;
        ExpectOpenCvsPixels(c.name);
    }
}

TEST_F(Decoders, CmykAndArithmeticJpegGiveOpenCvsPixels) {
    Write("cmyk.jpg", CmykJpeg(29, 19));
    ExpectOpenCvsPixels("cmyk.jpg");
    Write("arithmetic.jpg", CmykJpeg(61, 45, true));
    ExpectOpenCvsPixels("arithmetic.jpg");
}

// What hosts read through the library: the size and the pixels of a run's decoding, nothing for a
// buffer of another size or a file that is not Readable.
TEST_F(Decoders, HostsReadThePixelsARunReads) {
    Write("rle8.bmp", Bmp(7, 3, 8, 1, Palette(256), {4, 7, 0, 3, 1, 2, 3, 0, 0, 2, 1, 1, 2, 9, 0, 0, 6, 5, 0, 1}));
    int width = 0, height = 0;
    ASSERT_EQ(vellumor::ImageFileSize("rle8.bmp", &width, &height), ImageFileStatus::Readable);
    ASSERT_EQ(width, 7);
    ASSERT_EQ(height, 3);
    Bytes copied(21, 1);
    ASSERT_TRUE(vellumor::CopyImageFile("rle8.bmp", copied.data(), 7, 3));
    ImagingId id = image(7, 3);
    LoadImageFile("rle8.bmp", id);
    EXPECT_EQ(copied, pixels(id));
    Bytes other(20, 1);
    EXPECT_FALSE(vellumor::CopyImageFile("rle8.bmp", other.data(), 5, 4));
    EXPECT_EQ(other, Bytes(20, 1));
    Write("cut.pgm", Text("P5 4 4 255\n12"));
    EXPECT_EQ(vellumor::ImageFileSize("cut.pgm", &width, &height), ImageFileStatus::Damaged);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
    EXPECT_FALSE(vellumor::CopyImageFile("cut.pgm", copied.data(), 4, 4));
    EXPECT_EQ(vellumor::ImageFileSize("missing.png", nullptr, nullptr), ImageFileStatus::Unreadable);
}

/* A PNG chunk's checksum, for files patched here. */
void FixPngChunk(Bytes& png, std::size_t chunk) {
    const std::uint32_t length = std::uint32_t(png[chunk]) << 24 | png[chunk + 1] << 16 | png[chunk + 2] << 8 | png[chunk + 3];
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), png.data() + chunk + 4, static_cast<uInt>(length + 4));
    for (int i = 0; i < 4; ++i) png[chunk + 8 + length + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
}

void PutBig(Bytes& b, std::size_t at, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * (bytes - 1 - i)));
}

/* A small file of the format, encoded by OpenCV, whose header then claims width x height. */
Bytes Claiming(const char* extension, std::uint32_t width, std::uint32_t height, const std::vector<int>& parameters = {}) {
    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE(cv::imencode(extension, cv::Mat(16, 16, CV_8UC1, cv::Scalar(90)), bytes, parameters));
    const std::string format = extension;
    if (format == ".png") {
        PutBig(bytes, 16, width, 4);
        PutBig(bytes, 20, height, 4);
        FixPngChunk(bytes, 8);
    } else if (format == ".jpg") {
        for (std::size_t at = 2; at + 9 < bytes.size(); ++at) {
            if (bytes[at] == 0xFF && bytes[at + 1] == 0xC0) {
                PutBig(bytes, at + 5, height, 2);
                PutBig(bytes, at + 7, width, 2);
                break;
            }
        }
    } else {  // a little-endian TIFF: width, length and rows per strip, SHORT or LONG
        const std::size_t directory = bytes[4] | bytes[5] << 8 | bytes[6] << 16 | std::size_t(bytes[7]) << 24;
        const std::size_t entries = bytes[directory] | bytes[directory + 1] << 8;
        for (std::size_t e = 0; e < entries; ++e) {
            const std::size_t entry = directory + 2 + 12 * e;
            const std::uint32_t tag = bytes[entry] | bytes[entry + 1] << 8;
            const std::uint32_t value = tag == 256 ? width : tag == 257 || tag == 278 ? height : 0;
            if (value == 0) continue;
            bytes[entry + 2] = 4;  // LONG
            bytes[entry + 3] = 0;
            for (int i = 0; i < 4; ++i) bytes[entry + 8 + i] = static_cast<std::uint8_t>(value >> (8 * i));
        }
    }
    return bytes;
}

/* The kept fuzz inputs of image files, without the harness's selector byte. */
std::vector<Bytes> FuzzInputs() {
    std::vector<Bytes> inputs;
    for (const char* folder : {"/corpus/image_file", "/regressions/image_file"}) {
        for (const auto& entry : std::filesystem::directory_iterator(std::string(FUZZ_DIR) + folder)) {
            const std::string bytes = ScratchDir::read(entry.path());
            if (bytes.size() > 1) inputs.emplace_back(bytes.begin() + 1, bytes.end());
        }
    }
    return inputs;
}

// OpenCV's codecs printed on text PNM, RLE8 BMP, a large deflate TIFF and about one in forty
// mutated files. Every decoder, on the fuzz inputs and thousands of mutations of them (bytes
// replaced, files cut), prints nothing.
TEST_F(Decoders, NothingReachesStandardErrorWhateverTheFileHolds) {
    std::vector<Bytes> sources = FuzzInputs();
    ASSERT_GE(sources.size(), 8u);
    for (const char* text : {"P2 4 4 255\n1 2 3", "P1 4 4\n1 0 1", "P3 2 2 255\n1 2 3 4", "P2 2 1 255 7 x"}) {
        sources.push_back(Text(text));
    }
    sources.push_back(Bmp(7, 3, 8, 1, Palette(256), {4, 7, 0, 3, 1, 2, 3, 0, 0, 2, 1, 1, 2, 9, 0, 0, 6, 5, 0, 1}));
    sources.push_back(Claiming(".tif", 32768, 32768, {cv::IMWRITE_TIFF_COMPRESSION, COMPRESSION_ADOBE_DEFLATE}));
    ASSERT_TRUE(WriteTiff("tiled.tif", 37, 23, [] { TiffKind k; k.tile = 16; k.compression = COMPRESSION_LZW; return k; }()));
    const std::string tiled = ScratchDir::read("tiled.tif");
    sources.emplace_back(tiled.begin(), tiled.end());
    sources.push_back(CmykJpeg(29, 19));

    StandardErrorCapture standardError;
    SetMaxImagePixels(std::uint64_t{1} << 16);  // as the fuzzer runs: small images decode fast
    std::mt19937 random(23);
    const ImagingId id = image(8, 8);
    int checked = 0;
    for (const Bytes& source : sources) {
        for (int mutant = 0; mutant < 300; ++mutant) {
            Bytes bytes = source;
            if (mutant % 10 == 9) {
                bytes.resize(random() % bytes.size());
            } else {
                for (int k = 1 + static_cast<int>(random() % 8); k > 0; --k) bytes[random() % bytes.size()] = static_cast<std::uint8_t>(random());
            }
            Write("mutant", bytes);
            LoadImageFile("mutant", id);
            CheckImageFile("mutant");
            ++checked;
        }
    }
    SetMaxImagePixels(0);
    for (const Bytes& source : sources) {
        Write("whole", source);
        CheckImageFile("whole");
    }
    EXPECT_EQ(standardError.Text(), "") << checked << " mutated files";
}

/* A small arithmetic-coded JPEG whose frame header then claims width x height. */
Bytes ClaimingArithmetic(std::uint32_t width, std::uint32_t height) {
    Bytes bytes = CmykJpeg(16, 16, true);
    for (std::size_t at = 2; at + 9 < bytes.size(); ++at) {
        if (bytes[at] == 0xFF && bytes[at + 1] == 0xC9) {
            PutBig(bytes, at + 5, height, 2);
            PutBig(bytes, at + 7, width, 2);
            break;
        }
    }
    return bytes;
}

// Each file is a few hundred bytes claiming a quarter to a whole gigapixel: decoded as before, a
// JPEG like these took 3.2 GB for 2.7 s before it was found damaged. Refused from its structure,
// a child process checking them all stays far below one such image.
TEST_F(Decoders, FilesWhoseDataCannotHoldTheClaimedImageAreRefusedBeforeAllocating) {
    // PNG and Huffman JPEG are refused from their structure, before the memory check, so they
    // claim the full 32768 x 32768; the others are refused by their decoders, after it, so they
    // claim an image that fits the memory of most machines (on one where it does not, the file
    // is refused before decoding, which allocates nothing either).
    constexpr std::uint32_t kSide = 16384;
    const struct { const char* name; Bytes file; bool fromStructure; } cases[] = {
        {"claims.jpg", Claiming(".jpg", 32768, 32768), true},
        {"claims.png", Claiming(".png", 32768, 32768), true},
        {"claims-arithmetic.jpg", ClaimingArithmetic(kSide, kSide), false},
        {"claims-deflate.tif", Claiming(".tif", kSide, kSide, {cv::IMWRITE_TIFF_COMPRESSION, COMPRESSION_ADOBE_DEFLATE}), false},
        {"claims-lzw.tif", Claiming(".tif", kSide, kSide, {cv::IMWRITE_TIFF_COMPRESSION, COMPRESSION_LZW}), false},
        {"claims-rle8.bmp", Bmp(kSide, kSide, 8, 1, Palette(256), {200, 5, 0, 0, 200, 7}), false},
        {"claims-rle4.bmp", Bmp(kSide, kSide, 4, 2, Palette(16), {200, 0x57, 0, 0}), false},
        {"claims-text.pgm", Text("P2 16384 16384 255\n1 2 3\n"), false},
    };
    auto refused = [&](const auto& c) {
        const ImageFileStatus status = CheckImageFile(c.name);
        return status == ImageFileStatus::Damaged ||
               (!c.fromStructure && status == ImageFileStatus::BeyondMemory && !RunFitsInMemory(kSide, kSide));
    };
    for (const auto& c : cases) Write(c.name, c.file);
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child starts with the parent's resident pages (a sanitizer build holds many): only
        // the growth of its peak counts.
        rusage before{}, after{};
        getrusage(RUSAGE_SELF, &before);
        int count = 0;
        for (const auto& c : cases) count += refused(c);
        getrusage(RUSAGE_SELF, &after);
        const bool small = after.ru_maxrss - before.ru_maxrss < 512 * 1024;  // kilobytes
        _exit(count == static_cast<int>(std::size(cases)) ? (small ? 0 : 2) : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 1) << "a file was not refused as damaged";
    EXPECT_NE(WEXITSTATUS(status), 2) << "checking the files took 512 MB more";
    for (const auto& c : cases) EXPECT_TRUE(refused(c)) << c.name << ": " << static_cast<int>(CheckImageFile(c.name));
}

} // namespace
