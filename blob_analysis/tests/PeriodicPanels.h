// Generated panels for the tests of the pitch estimate and of the comparison: a grid of
// cells or a random texture that repeats with any real pitch along one axis, photographed
// with blur and noise, optionally with defects. Everything random comes from the seed.
#ifndef VELLUMOR_TESTS_PERIODIC_PANELS_H
#define VELLUMOR_TESTS_PERIODIC_PANELS_H

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace periodic_panels {

enum class Pattern {
    Grid,           // bright cells of 0.6 pitch on a dark background, by exact area coverage
    SubCells,       // each cell split into a bright and a dimmer half: a sub-structure at half the pitch
    Texture,        // a random texture that repeats with the pitch, detail up to near the pixel size
};

struct PanelSpec {
    int width;
    int height;
    double pitch;        // along the repeating axis
    bool alongX;         // the pattern repeats along X (true) or Y
    Pattern pattern;
    double blurSigma;    // optics, pixels (0: none)
    double noiseSigma;   // camera, grey levels
    int defects;         // bright spots and dark squares placed at random
    unsigned seed;
};

constexpr double kPi = 3.14159265358979323846;

/* Length of the overlap of [a0, a1) and [b0, b1). */
inline double Overlap(double a0, double a1, double b0, double b1) {
    return std::max(0.0, std::min(a1, b1) - std::max(a0, b0));
}

/* Coverage of pixel i (0..pixels-1) by intervals [start + k pitch, start + k pitch + size). */
inline std::vector<double> Coverage(int pixels, double pitch, double start, double size) {
    std::vector<double> coverage(static_cast<std::size_t>(pixels), 0.0);
    for (double c0 = start - pitch * std::ceil(start / pitch); c0 < pixels; c0 += pitch) {
        for (int i = std::max(0, static_cast<int>(std::floor(c0))); i < pixels && i < c0 + size; ++i) {
            coverage[static_cast<std::size_t>(i)] += Overlap(i, i + 1.0, c0, c0 + size);
        }
    }
    return coverage;
}

/* Grey levels along the repeating axis (index = position) times the other axis, as floats. */
inline cv::Mat Scene(const PanelSpec& spec, std::mt19937& random) {
    const int along = spec.alongX ? spec.width : spec.height;
    const int across = spec.alongX ? spec.height : spec.width;
    cv::Mat scene(across, along, CV_32F);  // rows: lines along the repeating axis
    if (spec.pattern == Pattern::Texture) {
        // A sum of harmonics of the pitch up to 0.45 cycles per pixel, with amplitudes and
        // phases that drift slowly from line to line.
        const int harmonics = std::max(1, static_cast<int>(0.45 * spec.pitch));
        std::normal_distribution<double> gauss(0.0, 1.0);
        std::vector<double> amplitude(harmonics), phase(harmonics), drift(harmonics);
        for (int k = 0; k < harmonics; ++k) {
            amplitude[k] = 60.0 / std::sqrt(k + 1.0) * (0.5 + std::abs(gauss(random)));
            phase[k] = 2.0 * kPi * std::uniform_real_distribution<double>(0.0, 1.0)(random);
            drift[k] = 0.2 * gauss(random);
        }
        const double scale = 1.0 / std::sqrt(static_cast<double>(harmonics));
        for (int y = 0; y < across; ++y) {
            for (int x = 0; x < along; ++x) {
                double value = 128.0;
                for (int k = 0; k < harmonics; ++k) {
                    value += scale * amplitude[k] * std::cos(2.0 * kPi * (k + 1) * x / spec.pitch + phase[k] +
                                                             drift[k] * y);
                }
                scene.at<float>(y, x) = static_cast<float>(value);
            }
        }
        return scene;
    }
    const std::vector<double> cells = Coverage(along, spec.pitch, 0.3 * spec.pitch, 0.6 * spec.pitch);
    const std::vector<double> dimHalf = Coverage(along, spec.pitch, 0.6 * spec.pitch, 0.3 * spec.pitch);
    const std::vector<double> rows = Coverage(across, 16.0, 3.0, 10.0);  // a fixed grid across
    for (int y = 0; y < across; ++y) {
        for (int x = 0; x < along; ++x) {
            double lit = cells[x];
            if (spec.pattern == Pattern::SubCells) lit -= 0.4 * dimHalf[x];
            scene.at<float>(y, x) = static_cast<float>(50.0 + 120.0 * lit * (0.3 + 0.7 * rows[y]));
        }
    }
    return scene;
}

inline void AddDefects(cv::Mat& scene, int count, std::mt19937& random) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int i = 0; i < count; ++i) {
        const cv::Point centre(static_cast<int>(u(random) * scene.cols), static_cast<int>(u(random) * scene.rows));
        if (i % 2 == 0) {
            cv::circle(scene, centre, 2 + static_cast<int>(4 * u(random)), cv::Scalar(230.0), cv::FILLED);
        } else {
            const int side = 4 + static_cast<int>(10 * u(random));
            cv::rectangle(scene, cv::Rect(centre.x, centre.y, side, side), cv::Scalar(20.0), cv::FILLED);
        }
    }
}

/* The 8-bit panel of a spec. */
inline cv::Mat MakePanel(const PanelSpec& spec) {
    // The scene reaches beyond the panel by the blur's reach, so that the blur sees the pattern,
    // not a reflection of it, up to the borders.
    const int margin = static_cast<int>(std::ceil(4.0 * spec.blurSigma));
    PanelSpec wider = spec;
    wider.width += 2 * margin;
    wider.height += 2 * margin;
    std::mt19937 random(spec.seed);
    cv::Mat scene = Scene(wider, random);
    AddDefects(scene, spec.defects, random);
    if (!spec.alongX) scene = scene.t();
    if (spec.blurSigma > 0.0) cv::GaussianBlur(scene, scene, cv::Size(0, 0), spec.blurSigma, spec.blurSigma);
    scene = scene(cv::Rect(margin, margin, spec.width, spec.height)).clone();
    std::normal_distribution<double> noise(0.0, spec.noiseSigma);
    cv::Mat panel(scene.size(), CV_8UC1);
    for (int y = 0; y < panel.rows; ++y) {
        for (int x = 0; x < panel.cols; ++x) {
            const double value = scene.at<float>(y, x) + (spec.noiseSigma > 0.0 ? noise(random) : 0.0);
            panel.at<unsigned char>(y, x) = static_cast<unsigned char>(std::clamp(std::lround(value), 0L, 255L));
        }
    }
    return panel;
}

} // namespace periodic_panels

#endif
