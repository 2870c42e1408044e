#include "WebImage.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <tiffio.h>

namespace {

/* Lines of a strip of the TIFF file. */
constexpr int kStripLines = 64;
/* Pixels of web per defect placed at random. */
constexpr double kPixelsPerDefect = 2e5;
constexpr double kBackground = 60.0;
constexpr double kCellLevel = 140.0;
constexpr int kCellPitchX = 16;

/* Fraction of pixel i covered by cells of size `size` repeating every `pitch` pixels. */
double CellCoverage(long long i, double pitch, double size) {
    const double start = std::fmod(static_cast<double>(i), pitch);
    return std::max(0.0, std::min(start + 1.0, size) - start);
}

/* Camera noise of a pixel, -2..2, from its position only. */
int Noise(long long y, int x, std::uint32_t seed) {
    std::uint64_t h = static_cast<std::uint64_t>(y) * 0x9E3779B97F4A7C15ull ^ (static_cast<std::uint64_t>(x) << 32) ^ seed;
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    return static_cast<int>(h % 5) - 2;
}

WebDefect RandomDefect(std::mt19937& random, int width, long long y) {
    std::uniform_int_distribution<int> kind(0, 2);
    WebDefect d{};
    switch (kind(random)) {
    case 0:
        d.kind = DefectClass::Particle;
        d.width = d.height = std::uniform_int_distribution<int>(3, 9)(random);
        break;
    case 1:
        d.kind = DefectClass::MissingCell;  // a dark spot
        d.width = std::uniform_int_distribution<int>(3, 10)(random);
        d.height = std::uniform_int_distribution<int>(3, 10)(random);
        break;
    default:
        d.kind = DefectClass::Scratch;
        d.width = std::uniform_int_distribution<int>(1, 60)(random);
        d.height = std::uniform_int_distribution<int>(20, 200)(random);
        break;
    }
    d.width = std::min(d.width, width);
    d.x = std::uniform_int_distribution<int>(0, width - d.width)(random);
    d.y = y;
    return d;
}

/* The grey level of pixel (x, y) inside a defect, or -1 when the defect leaves it alone. */
int DefectLevel(const WebDefect& d, int x, long long y) {
    const double u = (x - d.x + 0.5) / d.width - 0.5;
    const double v = static_cast<double>(y - d.y) / d.height + 0.5 / d.height - 0.5;
    switch (d.kind) {
    case DefectClass::Particle: return u * u + v * v <= 0.25 ? 230 : -1;
    case DefectClass::MissingCell: return 10;
    default: return std::abs(u - v * d.width / std::max(1, d.width)) * d.width < 1.0 ? 220 : -1;
    }
}

/* The defects of the web, frame by frame: each frame's from a generator of its own (the seed and
   the frame's number), so that the whole frames of a shorter web are those of a longer one. */
std::vector<WebDefect> PlaceDefects(int width, long long lines, std::uint32_t seed) {
    std::vector<WebDefect> defects;
    for (long long frame = 0; frame * kWebFrameLines < lines; ++frame) {
        const long long frameLines = std::min(kWebFrameLines, lines - frame * kWebFrameLines);
        const long long perFrame = static_cast<long long>(static_cast<double>(width) * frameLines / kPixelsPerDefect) + 1;
        std::seed_seq streams{seed, static_cast<std::uint32_t>(frame), static_cast<std::uint32_t>(frame >> 32)};
        std::mt19937 random(streams);
        std::uniform_int_distribution<long long> line(0, frameLines - 1);
        for (long long i = 0; i < perFrame; ++i) {
            defects.push_back(RandomDefect(random, width, frame * kWebFrameLines + line(random)));
        }
        if (frame > 0) {  // one across the edge between this frame and the one before
            WebDefect d = RandomDefect(random, width, 0);
            d.y = frame * kWebFrameLines - d.height / 2;
            defects.push_back(d);
        }
    }
    std::vector<WebDefect> inside;
    for (WebDefect d : defects) {
        if (d.y >= lines) continue;
        d.height = static_cast<int>(std::min<long long>(d.height, lines - d.y));
        inside.push_back(d);
    }
    std::sort(inside.begin(), inside.end(), [](const WebDefect& a, const WebDefect& b) { return a.y < b.y; });
    return inside;
}

}  // namespace

bool WriteWeb(const std::string& path, int width, long long lines, std::uint32_t seed, std::vector<WebDefect>& truth,
              std::string& problem) {
    truth = PlaceDefects(width, lines, seed);
    // BigTIFF only where the classic format cannot hold the file (4 GiB of offsets).
    TIFF* tiff = TIFFOpen(path.c_str(), lines * width >= (1LL << 32) - (1LL << 24) ? "w8" : "w");
    if (tiff == nullptr) {
        problem = "cannot be created";
        return false;
    }
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(lines));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, kStripLines);
    std::vector<double> columns(static_cast<std::size_t>(width));
    for (int x = 0; x < width; ++x) columns[x] = CellCoverage(x + 3, kCellPitchX, 10.0);
    std::vector<unsigned char> line(static_cast<std::size_t>(width));
    std::size_t firstActive = 0;
    bool written = true;
    for (long long y = 0; y < lines && written; ++y) {
        const double rows = CellCoverage(y + 2, kWebPitch, 10.0);
        for (int x = 0; x < width; ++x) {
            const double level = kBackground + (kCellLevel - kBackground) * columns[x] * rows;
            line[x] = static_cast<unsigned char>(std::lround(level) + Noise(y, x, seed));
        }
        while (firstActive < truth.size() && truth[firstActive].y + truth[firstActive].height <= y) ++firstActive;
        for (std::size_t i = firstActive; i < truth.size() && truth[i].y <= y; ++i) {
            const WebDefect& d = truth[i];
            if (y >= d.y + d.height) continue;
            for (int x = d.x; x < d.x + d.width; ++x) {
                const int level = DefectLevel(d, x, y);
                if (level >= 0) line[x] = static_cast<unsigned char>(level);
            }
        }
        written = TIFFWriteScanline(tiff, line.data(), static_cast<std::uint32_t>(y), 0) == 1;
    }
    TIFFClose(tiff);
    if (!written) problem = "could not be written (is the disk full?)";
    return written;
}
