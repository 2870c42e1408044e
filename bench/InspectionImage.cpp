#include "InspectionImage.h"

#include <algorithm>
#include <cmath>
#include <fstream>

namespace bench {
namespace {

constexpr int kCellPitch = 16;       // equals kPitch
constexpr int kCellFirst = 4;        // cell columns and rows 4..11 of each period are bright
constexpr int kCellLast = 11;
constexpr std::uint8_t kBackground = 50;
constexpr std::uint8_t kCell = 150;
constexpr int kNoiseAmplitude = 3;   // pixels vary by -3..+3
constexpr std::uint8_t kDefect = 255;

/* Small deterministic generator (64-bit LCG) so every run draws the same noise. */
class Noise {
public:
    int next() {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<int>((state_ >> 33) % (2 * kNoiseAmplitude + 1)) - kNoiseAmplitude;
    }
private:
    std::uint64_t state_ = 0x9e3779b97f4a7c15ULL;
};

/* A square defect: top-left corner as a fraction of the image size, and its side. */
struct Defect {
    double fx, fy;
    int side;
};

// Odd sides keep every centre of gravity on a whole pixel. The 3 x 3 defect (area 9) is one the
// rule drops; the others (area 25 and more) it keeps.
constexpr Defect kDefects[] = {
    {0.31, 0.06, 7}, {0.72, 0.18, 5}, {0.13, 0.33, 9}, {0.55, 0.47, 3},
    {0.87, 0.59, 7}, {0.25, 0.71, 5}, {0.64, 0.83, 9}, {0.42, 0.94, 5},
};

bool IsCell(int x, int y) {
    int cx = x % kCellPitch;
    int cy = y % kCellPitch;
    return cx >= kCellFirst && cx <= kCellLast && cy >= kCellFirst && cy <= kCellLast;
}

/* The share of the columns x..x+1 that the cells of a pattern with pitch along X cover; the cells
   span the same share of the pitch as with kCellPitch. */
double CellCoverAlongX(double x, double pitch) {
    const double scale = pitch / kCellPitch;
    const double begin = kCellFirst * scale;
    const double end = (kCellLast + 1) * scale;
    double covered = 0.0;
    const auto first = static_cast<long>(std::floor((x - end) / pitch));
    for (long period = first; period * pitch + begin < x + 1; ++period) {
        const double lo = std::max<double>(x, period * pitch + begin);
        const double hi = std::min<double>(x + 1, period * pitch + end);
        covered += std::max(0.0, hi - lo);
    }
    return covered;
}

/* The grey level of (x, y) before noise and defects. */
int PatternLevel(int x, int y, double pitchX) {
    if (pitchX == kPitch) return IsCell(x, y) ? kCell : kBackground;
    const int cy = y % kCellPitch;
    if (cy < kCellFirst || cy > kCellLast) return kBackground;
    // As a lens draws the cells: each pixel sees the mean cover of a three-pixel footprint, so an
    // edge rises over a few pixels.
    const double cover = (CellCoverAlongX(x - 1.0, pitchX) + CellCoverAlongX(x, pitchX) + CellCoverAlongX(x + 1.0, pitchX)) / 3.0;
    return static_cast<int>(std::lround(kBackground + (kCell - kBackground) * cover));
}

} // namespace

GreyImage MakeInspectionImage(int width, int height, double pitchX) {
    GreyImage image;
    image.width = width;
    image.height = height;
    image.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    Noise noise;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = image.pixels.data() + static_cast<std::size_t>(y) * width;
        for (int x = 0; x < width; ++x) {
            int value = PatternLevel(x, y, pitchX) + noise.next();
            row[x] = static_cast<std::uint8_t>(value);
        }
    }
    for (const Defect& d : kDefects) {
        int x0 = static_cast<int>(d.fx * width);
        int y0 = static_cast<int>(d.fy * height);
        for (int y = y0; y < std::min(height, y0 + d.side); ++y) {
            for (int x = x0; x < std::min(width, x0 + d.side); ++x) {
                image.pixels[static_cast<std::size_t>(y) * width + x] = kDefect;
            }
        }
    }
    return image;
}

const std::vector<std::string>& BenchFeatureNames() {
    static const std::vector<std::string> names = {
        "M_AREA", "M_BOX_X_MIN", "M_BOX_Y_MAX", "M_CENTER_OF_GRAVITY_X", "M_MEAN_PIXEL", "M_PERIMETER",
    };
    return names;
}

bool WriteAnalysisConfig(const std::string& directory, std::string& featureFile, std::string& ruleFile) {
    featureFile = directory + "/features.txt";
    ruleFile = directory + "/rule.txt";
    std::ofstream features(featureFile);
    for (const std::string& name : BenchFeatureNames()) features << name << '\n';
    std::ofstream rule(ruleFile);
    rule << "Operation=M_INCLUDE\nFeature=M_AREA\nCondition=M_GREATER\nCondLow=" << kMinArea
         << "\nCondHigh=M_NULL\n";
    features.close();
    rule.close();
    return static_cast<bool>(features) && static_cast<bool>(rule);
}

} // namespace bench
