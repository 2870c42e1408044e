#include "PatternImage.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include <opencv2/imgproc.hpp>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kSubsamples = 4;  // per axis, for the coverage of a drawn defect
constexpr int kPlacementTries = 200;  // random places tried for a defect before it is left out
constexpr int kGapAcrossScan = 6;     // pixels between two defects' boxes across the scan axis
constexpr int kGapAlongScan = 4;      // pixels beyond one pitch between two boxes along the scan axis

/* Whether a defect's box may be drawn where it lies. */
using Fits = std::function<bool(const cv::Rect&)>;

const char* const kClassNames[kDefectClassCount] = {"particle", "scratch", "stain", "missing-cell"};

double Uniform(std::mt19937& random, double low, double high) {
    return std::uniform_real_distribution<double>(low, high)(random);
}

/* Length of the overlap of [a0, a1) and [b0, b1). */
double Overlap(double a0, double a1, double b0, double b1) {
    return std::max(0.0, std::min(a1, b1) - std::max(a0, b0));
}

/* Coverage of pixel column (or row) i by the cells start + k * pitch .. + size, for cells kFirst..kLast. */
std::vector<double> CellCoverage(int pixels, double start, double pitch, double size, int kFirst, int kLast) {
    std::vector<double> coverage(pixels, 0.0);
    for (int k = kFirst; k <= kLast; ++k) {
        const double c0 = start + k * pitch;
        const double c1 = c0 + size;
        for (int i = std::max(0, static_cast<int>(std::floor(c0))); i < pixels && i < c1; ++i) {
            coverage[i] += Overlap(i, i + 1.0, c0, c1);
        }
    }
    return coverage;
}

int CellCount(int pixels, double start, double pitch) {
    return static_cast<int>(std::ceil((pixels - start) / pitch));
}

/* Adds amplitude times the area of each pixel of box that inside() covers, by subsampling. */
template <typename Inside>
void AddCoverage(cv::Mat& image, cv::Rect box, double amplitude, Inside inside) {
    box &= cv::Rect(0, 0, image.cols, image.rows);
    for (int y = box.y; y < box.y + box.height; ++y) {
        for (int x = box.x; x < box.x + box.width; ++x) {
            int hits = 0;
            for (int sy = 0; sy < kSubsamples; ++sy) {
                for (int sx = 0; sx < kSubsamples; ++sx) {
                    if (inside(x + (sx + 0.5) / kSubsamples, y + (sy + 0.5) / kSubsamples)) ++hits;
                }
            }
            image.at<float>(y, x) += static_cast<float>(amplitude * hits / (kSubsamples * kSubsamples));
        }
    }
}

cv::Rect BoxAround(double x0, double y0, double x1, double y1) {
    const int left = static_cast<int>(std::floor(x0));
    const int top = static_cast<int>(std::floor(y0));
    return cv::Rect(left, top, static_cast<int>(std::ceil(x1)) - left, static_cast<int>(std::ceil(y1)) - top);
}

double ScanPitch(const PanelSpec& panel) {
    return panel.scanAxis == ScanAxis::X ? panel.pitchX : panel.pitchY;
}

/* A random centre for a defect that reaches halfX and halfY from it. Along the scan axis
   the defect keeps three pitches from the borders: the comparison replaces the missing
   neighbour of a border pixel by the one two pitches away, which for a fractional pitch
   is a pixel off, so a defect there would show up a second time. */
cv::Point2d DefectCentre(const PanelSpec& panel, double halfX, double halfY, std::mt19937& random) {
    const bool alongX = panel.scanAxis == ScanAxis::X;
    const double marginX = halfX + (alongX ? 3.0 * panel.pitchX : panel.pitchX);
    const double marginY = halfY + (alongX ? panel.pitchY : 3.0 * panel.pitchY);
    return {Uniform(random, marginX, panel.width - marginX), Uniform(random, marginY, panel.height - marginY)};
}

/* A small compact bright spot. */
cv::Rect AddParticle(const PanelSpec& panel, cv::Mat& image, std::mt19937& random, const Fits& fits) {
    for (int attempt = 0; attempt < kPlacementTries; ++attempt) {
        const double radius = Uniform(random, 1.6, 3.0);
        const double amplitude = Uniform(random, 70.0, 100.0);
        const cv::Point2d centre = DefectCentre(panel, radius, radius, random);
        const cv::Rect box = BoxAround(centre.x - radius, centre.y - radius, centre.x + radius, centre.y + radius);
        if (!fits(box)) continue;
        AddCoverage(image, box, amplitude, [&](double x, double y) {
            return std::hypot(x - centre.x, y - centre.y) <= radius;
        });
        return box;
    }
    return cv::Rect();
}

/* A thin long bright line, never close to parallel to the scan axis: a line along the
   axis repeats itself one pitch away and so cannot stand out from the comparison. */
cv::Rect AddScratch(const PanelSpec& panel, cv::Mat& image, std::mt19937& random, const Fits& fits) {
    for (int attempt = 0; attempt < kPlacementTries; ++attempt) {
        const double length = Uniform(random, 40.0, 70.0);
        const double halfWidth = Uniform(random, 0.8, 1.1);
        const double amplitude = Uniform(random, 40.0, 80.0);
        const double fromAxis = Uniform(random, 40.0, 140.0) * kPi / 180.0;
        const double angle = panel.scanAxis == ScanAxis::X ? fromAxis : fromAxis + kPi / 2.0;
        const double dx = std::cos(angle) * length / 2.0;
        const double dy = std::sin(angle) * length / 2.0;
        const cv::Point2d centre = DefectCentre(panel, std::abs(dx), std::abs(dy), random);
        const cv::Point2d a(centre.x - dx, centre.y - dy);
        const cv::Point2d b(centre.x + dx, centre.y + dy);
        const cv::Rect box = BoxAround(std::min(a.x, b.x) - halfWidth, std::min(a.y, b.y) - halfWidth,
                                       std::max(a.x, b.x) + halfWidth, std::max(a.y, b.y) + halfWidth);
        if (!fits(box)) continue;
        AddCoverage(image, box, amplitude, [&](double x, double y) {
            const double t = std::clamp(((x - a.x) * (b.x - a.x) + (y - a.y) * (b.y - a.y)) /
                                            (length * length), 0.0, 1.0);
            return std::hypot(x - (a.x + t * (b.x - a.x)), y - (a.y + t * (b.y - a.y))) <= halfWidth;
        });
        return box;
    }
    return cv::Rect();
}

/* A large faint patch with soft edges. Along the scan axis it stays narrower than one
   pitch: a patch wider than that covers its own neighbours of the comparison. */
cv::Rect AddStain(const PanelSpec& panel, cv::Mat& image, std::mt19937& random, const Fits& fits) {
    for (int attempt = 0; attempt < kPlacementTries; ++attempt) {
        const double pitch = ScanPitch(panel);
        const double alongScan = Uniform(random, 0.28, 0.36) * pitch;   // semi-axis
        const double acrossScan = Uniform(random, 8.0, 12.0);           // semi-axis
        const double amplitude = Uniform(random, 17.0, 32.0);
        const double semiX = panel.scanAxis == ScanAxis::X ? alongScan : acrossScan;
        const double semiY = panel.scanAxis == ScanAxis::X ? acrossScan : alongScan;
        const cv::Point2d centre = DefectCentre(panel, 1.5 * semiX, 1.5 * semiY, random);
        const cv::Rect box = BoxAround(centre.x - semiX, centre.y - semiY, centre.x + semiX, centre.y + semiY);
        if (!fits(box)) continue;
        const cv::Rect reach = BoxAround(centre.x - 2 * semiX, centre.y - 2 * semiY,
                                         centre.x + 2 * semiX, centre.y + 2 * semiY) &
                               cv::Rect(0, 0, image.cols, image.rows);
        for (int y = reach.y; y < reach.y + reach.height; ++y) {
            for (int x = reach.x; x < reach.x + reach.width; ++x) {
                const double u = (x + 0.5 - centre.x) / semiX;
                const double v = (y + 0.5 - centre.y) / semiY;
                const double r2 = u * u + v * v;
                image.at<float>(y, x) += static_cast<float>(amplitude * std::exp(-0.7 * r2 * r2));
            }
        }
        return box;
    }
    return cv::Rect();
}

/* One cell of the grid stays dark. */
cv::Rect AddMissingCell(const PanelSpec& panel, cv::Mat& image, std::mt19937& random, const Fits& fits) {
    for (int attempt = 0; attempt < kPlacementTries; ++attempt) {
        const cv::Point2d centre = DefectCentre(panel, panel.cellWidth / 2.0, panel.cellHeight / 2.0, random);
        const int column = static_cast<int>(std::floor((centre.x - panel.offsetX) / panel.pitchX));
        const int row = static_cast<int>(std::floor((centre.y - panel.offsetY) / panel.pitchY));
        const double x0 = panel.offsetX + column * panel.pitchX;
        const double y0 = panel.offsetY + row * panel.pitchY;
        const cv::Rect box = BoxAround(x0, y0, x0 + panel.cellWidth, y0 + panel.cellHeight);
        if (!fits(box)) continue;
        const std::vector<double> cx = CellCoverage(panel.width, panel.offsetX, panel.pitchX, panel.cellWidth,
                                                    column, column);
        const std::vector<double> cy = CellCoverage(panel.height, panel.offsetY, panel.pitchY, panel.cellHeight,
                                                    row, row);
        const double contrast = panel.cellLevel - panel.background;
        for (int y = 0; y < image.rows; ++y) {
            for (int x = 0; x < image.cols; ++x) {
                image.at<float>(y, x) -= static_cast<float>(contrast * cx[x] * cy[y]);
            }
        }
        return box;
    }
    return cv::Rect();
}

cv::Mat RenderGrid(const PanelSpec& panel) {
    const std::vector<double> cx = CellCoverage(panel.width, panel.offsetX, panel.pitchX, panel.cellWidth, 0,
                                                CellCount(panel.width, panel.offsetX, panel.pitchX));
    const std::vector<double> cy = CellCoverage(panel.height, panel.offsetY, panel.pitchY, panel.cellHeight, 0,
                                                CellCount(panel.height, panel.offsetY, panel.pitchY));
    cv::Mat image(panel.height, panel.width, CV_32FC1);
    for (int y = 0; y < panel.height; ++y) {
        for (int x = 0; x < panel.width; ++x) {
            image.at<float>(y, x) = static_cast<float>(
                panel.background + (panel.cellLevel - panel.background) * cx[x] * cy[y]);
        }
    }
    return image;
}

cv::Mat Photograph(const PanelSpec& panel, const cv::Mat& scene, std::mt19937& random) {
    cv::Mat blurred;
    cv::GaussianBlur(scene, blurred, cv::Size(0, 0), panel.blurSigma, panel.blurSigma, cv::BORDER_REFLECT);
    std::normal_distribution<double> noise(0.0, panel.noiseSigma);
    cv::Mat pixels(scene.size(), CV_8UC1);
    for (int y = 0; y < pixels.rows; ++y) {
        for (int x = 0; x < pixels.cols; ++x) {
            const double value = blurred.at<float>(y, x) + noise(random);
            pixels.at<unsigned char>(y, x) = static_cast<unsigned char>(std::clamp(std::lround(value), 0L, 255L));
        }
    }
    return pixels;
}

}  // namespace

const char* DefectClassName(DefectClass kind) { return kClassNames[static_cast<int>(kind)]; }

SampleImage MakeSample(const PanelSpec& panel, const std::vector<DefectClass>& defects, std::mt19937& random) {
    cv::Mat scene = RenderGrid(panel);
    const cv::Rect frame(0, 0, panel.width, panel.height);
    std::vector<Defect> placed;
    // Apart: the boxes grown by the gaps must not meet. Along the scan axis the gap is more than
    // a pitch, so that no defect is the other's neighbour in the comparison.
    const bool alongX = panel.scanAxis == ScanAxis::X;
    const int gapAlong = static_cast<int>(std::ceil(ScanPitch(panel))) + kGapAlongScan;
    const int gapX = alongX ? gapAlong : kGapAcrossScan;
    const int gapY = alongX ? kGapAcrossScan : gapAlong;
    const Fits apart = [&](const cv::Rect& box) {
        const cv::Rect grown(box.x - gapX, box.y - gapY, box.width + 2 * gapX, box.height + 2 * gapY);
        for (const Defect& other : placed) {
            if ((grown & other.box).area() > 0) return false;
        }
        return true;
    };
    for (DefectClass defect : defects) {
        cv::Rect box;
        switch (defect) {
        case DefectClass::Particle: box = AddParticle(panel, scene, random, apart); break;
        case DefectClass::Scratch: box = AddScratch(panel, scene, random, apart); break;
        case DefectClass::Stain: box = AddStain(panel, scene, random, apart); break;
        case DefectClass::MissingCell: box = AddMissingCell(panel, scene, random, apart); break;
        }
        if (!box.empty()) placed.push_back({defect, box & frame});
    }
    return {Photograph(panel, scene, random), placed};
}

cv::Mat MakeReference(const PanelSpec& panel, std::mt19937& random) {
    return Photograph(panel, RenderGrid(panel), random);
}
