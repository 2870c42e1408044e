#include "PatternComparison.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace ImagingLibrary::detail {
namespace {

/* The taps of a sample along one axis: positions first .. first + count - 1 with their weights. */
struct Taps {
    std::int64_t first = 0;  // relative to the pixel's own position
    int count = 0;
    std::array<float, 4> weight{};
};

/* Keys' cubic convolution kernel with a = -0.5 at distance s. */
double Keys(double s) {
    constexpr double a = -0.5;
    s = std::fabs(s);
    if (s <= 1.0) return ((a + 2.0) * s - (a + 3.0)) * s * s + 1.0;
    if (s < 2.0) return ((a * s - 5.0 * a) * s + 8.0 * a) * s - 4.0 * a;
    return 0.0;
}

/* The cubic B-spline at distance s. */
double CubicBSpline(double s) {
    s = std::fabs(s);
    if (s < 1.0) return 2.0 / 3.0 - s * s + 0.5 * s * s * s;
    if (s < 2.0) {
        const double r = 2.0 - s;
        return r * r * r / 6.0;
    }
    return 0.0;
}

/* The taps of a sample at offset shift from a pixel (only those of non-zero weight). A B-spline
   samples spline coefficients (spline) or, on an axis where no sample falls between pixels, the
   pixels themselves. */
Taps TapsOf(double shift, SampleKernel kernel, bool spline) {
    const double whole = std::floor(shift);
    const double t = shift - whole;
    const auto base = static_cast<std::int64_t>(whole);
    std::array<double, 4> w{};
    std::int64_t first = base - 1;
    if (kernel == SampleKernel::Bilinear || (kernel == SampleKernel::BSpline && !spline)) {
        w = {0.0, 1.0 - t, t, 0.0};
    } else {
        for (int i = 0; i < 4; ++i) {
            const double distance = t - (i - 1);
            w[i] = kernel == SampleKernel::Cubic ? Keys(distance) : CubicBSpline(distance);
        }
    }
    Taps taps;
    int lo = 0, hi = 3;
    while (lo <= hi && w[lo] == 0.0) ++lo;
    while (hi >= lo && w[hi] == 0.0) --hi;
    taps.first = first + lo;
    taps.count = hi - lo + 1;
    for (int i = 0; i < taps.count; ++i) taps.weight[i] = static_cast<float>(w[lo + i]);
    return taps;
}

/* The positions 0..extent-1 whose taps all lie inside 0..extent-1: lo..hi (empty when lo > hi). */
void Reach(const Taps& taps, std::int64_t extent, std::int64_t& lo, std::int64_t& hi) {
    lo = std::max<std::int64_t>(0, -taps.first);
    hi = std::min<std::int64_t>(extent - 1, extent - 1 - (taps.first + taps.count - 1));
}

/* The interpolating cubic spline's coefficients of n samples at data[0], data[stride], ... in place
   (mirror boundaries). */
void SplineCoefficients(float* data, std::int64_t n, std::int64_t stride) {
    if (n < 2) return;
    const double z = std::sqrt(3.0) - 2.0;
    const double gain = (1.0 - z) * (1.0 - 1.0 / z);
    std::vector<double> c(static_cast<std::size_t>(n));
    for (std::int64_t k = 0; k < n; ++k) c[static_cast<std::size_t>(k)] = gain * data[k * stride];
    // Causal start: the mirrored sum, cut where z^k no longer counts.
    const std::int64_t horizon = std::min<std::int64_t>(n, 30);
    double sum = c[0];
    double power = z;
    for (std::int64_t k = 1; k < horizon; ++k, power *= z) sum += power * c[static_cast<std::size_t>(k)];
    c[0] = sum;
    for (std::int64_t k = 1; k < n; ++k) c[static_cast<std::size_t>(k)] += z * c[static_cast<std::size_t>(k - 1)];
    const std::size_t last = static_cast<std::size_t>(n - 1);
    c[last] = (z / (z * z - 1.0)) * (z * c[last - 1] + c[last]);
    for (std::int64_t k = n - 2; k >= 0; --k) {
        const auto i = static_cast<std::size_t>(k);
        c[i] = z * (c[i + 1] - c[i]);
    }
    for (std::int64_t k = 0; k < n; ++k) data[k * stride] = static_cast<float>(c[static_cast<std::size_t>(k)]);
}

/* One repetition k steps away: its shift in x and y, taps and the pixels that can sample it. */
struct Repetition {
    Taps x, y;
    std::int64_t xLo = 0, xHi = -1, yLo = 0, yHi = -1;
    bool Available(std::int64_t px, std::int64_t py) const { return px >= xLo && px <= xHi && py >= yLo && py <= yHi; }
};

/* Whether a sample k steps away falls between pixels along the axis, across it. */
bool Between(double shift) { return shift != std::floor(shift); }

Repetition RepetitionAt(const PatternAxis& axis, int k, const cv::Size& size, bool splineX, bool splineY) {
    const double along = k * axis.step;
    const double across = k * axis.cross;
    Repetition r;
    r.x = TapsOf(axis.alongX ? along : across, axis.kernel, splineX);
    r.y = TapsOf(axis.alongX ? across : along, axis.kernel, splineY);
    Reach(r.x, size.width, r.xLo, r.xHi);
    Reach(r.y, size.height, r.yLo, r.yHi);
    return r;
}

/* Grey level of a sample: rounded half up, within 0..255. */
inline int Level(float value) {
    const float rounded = std::floor(value + 0.5f);
    return static_cast<int>(std::min(255.0f, std::max(0.0f, rounded)));
}

/* Row y of repetition r into out (grey levels) at its available columns, from the samples. */
void SampleRow(const cv::Mat& samples, const Repetition& r, std::int64_t y, std::vector<float>& vertical,
               std::vector<std::uint8_t>& out) {
    const int width = samples.cols;
    std::fill(vertical.begin(), vertical.end(), 0.0f);
    for (int j = 0; j < r.y.count; ++j) {
        const float* row = samples.ptr<float>(static_cast<int>(y + r.y.first + j));
        const float w = r.y.weight[static_cast<std::size_t>(j)];
        for (int x = 0; x < width; ++x) vertical[static_cast<std::size_t>(x)] += w * row[x];
    }
    for (std::int64_t x = r.xLo; x <= r.xHi; ++x) {
        float value = 0.0f;
        for (int i = 0; i < r.x.count; ++i) {
            value += r.x.weight[static_cast<std::size_t>(i)] * vertical[static_cast<std::size_t>(x + r.x.first + i)];
        }
        out[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(Level(value));
    }
}

/* The source as floats, turned into spline coefficients along each axis where a B-spline samples
   between pixels. */
cv::Mat Samples(const cv::Mat& source, bool betweenX, bool betweenY) {
    cv::Mat samples;
    source.convertTo(samples, CV_32F);
    const auto step = static_cast<std::int64_t>(samples.step1());
    if (betweenX) {
        for (int y = 0; y < samples.rows; ++y) SplineCoefficients(samples.ptr<float>(y), samples.cols, 1);
    }
    if (betweenY) {
        for (int x = 0; x < samples.cols; ++x) SplineCoefficients(samples.ptr<float>(0) + x, samples.rows, step);
    }
    return samples;
}

} // namespace

void PatternDifference(const cv::Mat& source, cv::Mat& destination, const PatternAxis& axis) {
    // Repetitions 2 and 1 steps before (index 0, 1) and 1 and 2 steps after (2, 3).
    const int steps[4] = {-2, -1, 1, 2};
    bool betweenX = false, betweenY = false;
    for (int k : steps) {
        betweenX = betweenX || Between(k * (axis.alongX ? axis.step : axis.cross));
        betweenY = betweenY || Between(k * (axis.alongX ? axis.cross : axis.step));
    }
    const bool spline = axis.kernel == SampleKernel::BSpline;
    Repetition reps[4];
    for (int i = 0; i < 4; ++i) reps[i] = RepetitionAt(axis, steps[i], source.size(), spline && betweenX, spline && betweenY);
    const cv::Mat samples = Samples(source, spline && betweenX, spline && betweenY);
    const auto width = static_cast<std::size_t>(source.cols);
    std::vector<float> vertical(width);
    std::vector<std::uint8_t> rows[4];
    for (auto& row : rows) row.assign(width, 0);
    for (int y = 0; y < source.rows; ++y) {
        for (int i = 0; i < 4; ++i) {
            if (y >= reps[i].yLo && y <= reps[i].yHi) SampleRow(samples, reps[i], y, vertical, rows[i]);
        }
        const std::uint8_t* here = source.ptr<std::uint8_t>(y);
        std::uint8_t* out = destination.ptr<std::uint8_t>(y);
        for (std::size_t x = 0; x < width; ++x) {
            auto has = [&](int i) { return reps[i].Available(static_cast<std::int64_t>(x), y); };
            int first, second;
            if (has(1) && has(2)) {
                first = 1, second = 2;
            } else if (has(2) && has(3)) {
                first = 2, second = 3;
            } else if (has(1) && has(0)) {
                first = 1, second = 0;
            } else {
                out[x] = 0;
                continue;
            }
            const int a = std::abs(here[x] - rows[first][x]);
            const int b = std::abs(here[x] - rows[second][x]);
            out[x] = static_cast<std::uint8_t>(std::min(a, b));
        }
    }
}

} // namespace ImagingLibrary::detail
