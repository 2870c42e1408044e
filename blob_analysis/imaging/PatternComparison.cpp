#include "PatternComparison.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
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

/* The weights of the spline's inverse filter: a coefficient is sum over j of sqrt(3) z^|j| times the
   sample j positions away (z = sqrt(3) - 2), the exact inverse of the cubic B-spline's sampling,
   cut beyond kSplineReach positions, where the weights no longer count. */
const std::array<double, kSplineReach + 1>& SplineWeights() {
    static const std::array<double, kSplineReach + 1> weights = [] {
        std::array<double, kSplineReach + 1> w{};
        const double z = std::sqrt(3.0) - 2.0;
        double power = 1.0;
        for (int j = 0; j <= kSplineReach; ++j, power *= z) w[static_cast<std::size_t>(j)] = std::sqrt(3.0) * power;
        return w;
    }();
    return weights;
}

/* Position i of n samples mirrored at both ends (n >= 2). */
std::int64_t Mirrored(std::int64_t i, std::int64_t n) {
    const std::int64_t period = 2 * (n - 1);
    i = std::llabs(i) % period;
    return i > n - 1 ? period - i : i;
}

/* The interpolating cubic spline's coefficients of each row (alongX) or each column of samples, in
   place: c[k] = w0 x[k] + sum over j = 1 .. kSplineReach of wj (x[k - j] + x[k + j]), in that order,
   in double. A coefficient reads only the samples within kSplineReach of it, so a band of lines
   gives the lines that far from its ends the coefficients of the whole image. */
void SplineCoefficients(cv::Mat& samples, bool alongX) {
    const std::int64_t n = alongX ? samples.cols : samples.rows;
    if (n < 2) return;
    const auto& w = SplineWeights();
    if (alongX) {
        // Each row mirrored kSplineReach samples out on both sides.
        std::vector<double> padded(static_cast<std::size_t>(n + 2 * kSplineReach));
        for (int y = 0; y < samples.rows; ++y) {
            float* row = samples.ptr<float>(y);
            for (std::int64_t i = -kSplineReach; i < n + kSplineReach; ++i) {
                padded[static_cast<std::size_t>(i + kSplineReach)] = row[Mirrored(i, n)];
            }
            const double* x = padded.data() + kSplineReach;
            for (std::int64_t k = 0; k < n; ++k) {
                double sum = w[0] * x[k];
                for (int j = 1; j <= kSplineReach; ++j) sum += w[static_cast<std::size_t>(j)] * (x[k - j] + x[k + j]);
                row[k] = static_cast<float>(sum);
            }
        }
        return;
    }
    const cv::Mat before = samples.clone();
    const auto width = static_cast<std::size_t>(samples.cols);
    std::vector<double> sum(width);
    for (std::int64_t k = 0; k < n; ++k) {
        const float* here = before.ptr<float>(static_cast<int>(k));
        for (std::size_t x = 0; x < width; ++x) sum[x] = w[0] * here[x];
        for (int j = 1; j <= kSplineReach; ++j) {
            const float* above = before.ptr<float>(static_cast<int>(Mirrored(k - j, n)));
            const float* below = before.ptr<float>(static_cast<int>(Mirrored(k + j, n)));
            const double weight = w[static_cast<std::size_t>(j)];
            for (std::size_t x = 0; x < width; ++x) {
                sum[x] += weight * (static_cast<double>(above[x]) + static_cast<double>(below[x]));
            }
        }
        float* out = samples.ptr<float>(static_cast<int>(k));
        for (std::size_t x = 0; x < width; ++x) out[x] = static_cast<float>(sum[x]);
    }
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
    if (betweenX) SplineCoefficients(samples, true);
    if (betweenY) SplineCoefficients(samples, false);
    return samples;
}


/* Repetitions 2 and 1 steps before (index 0, 1) and 1 and 2 steps after (2, 3). */
constexpr int kSteps[4] = {-2, -1, 1, 2};

/* Whether the B-spline samples spline coefficients along X (alongX) or Y: some repetition falls
   between pixels along that axis. */
bool SplineAlong(const PatternAxis& axis, bool alongX) {
    if (axis.kernel != SampleKernel::BSpline) return false;
    bool between = false;
    for (int k : kSteps) between = between || Between(k * (axis.alongX == alongX ? axis.step : axis.cross));
    return between;
}

} // namespace

std::int64_t LinesRead(const PatternAxis& axis) {
    const bool splineY = SplineAlong(axis, false);
    std::int64_t reach = 0;
    for (int k : kSteps) {
        const Taps y = TapsOf(k * (axis.alongX ? axis.cross : axis.step), axis.kernel, splineY);
        reach = std::max({reach, -y.first, y.first + y.count - 1});
    }
    return reach + (splineY ? kSplineReach : 0);
}

struct PatternSampler::Impl {
    cv::Mat samples;  // floats: spline coefficients; or the source's bytes, whose floats are exact
    bool spline = false;
    Repetition reps[4];
};

namespace {

int IndexOfStep(int k) { return k < 0 ? k + 2 : k + 1; }

} // namespace

PatternSampler::PatternSampler(const cv::Mat& source, const PatternAxis& axis) : impl_(std::make_unique<Impl>()) {
    const bool splineX = SplineAlong(axis, true), splineY = SplineAlong(axis, false);
    for (int i = 0; i < 4; ++i) impl_->reps[i] = RepetitionAt(axis, kSteps[i], source.size(), splineX, splineY);
    impl_->spline = splineX || splineY;
    impl_->samples = impl_->spline ? Samples(source, splineX, splineY) : source;
}

PatternSampler::~PatternSampler() = default;

bool PatternSampler::Inside(int k, int x, int y) const { return impl_->reps[IndexOfStep(k)].Available(x, y); }

int PatternSampler::Sample(int k, int x, int y, const cv::Mat& inspected) const {
    const Repetition& r = impl_->reps[IndexOfStep(k)];
    if (!r.Available(x, y)) return -1;
    for (int j = 0; j < r.y.count; ++j) {
        const std::uint8_t* row = inspected.ptr<std::uint8_t>(static_cast<int>(y + r.y.first + j));
        for (int i = 0; i < r.x.count; ++i) {
            if (row[x + r.x.first + i] == 0) return -1;
        }
    }
    // As SampleRow: the column sums first, then along the row, in float.
    float value = 0.0f;
    for (int i = 0; i < r.x.count; ++i) {
        const std::int64_t column = x + r.x.first + i;
        float vertical = 0.0f;
        for (int j = 0; j < r.y.count; ++j) {
            const int row = static_cast<int>(y + r.y.first + j);
            const float sample = impl_->spline ? impl_->samples.ptr<float>(row)[column]
                                               : static_cast<float>(impl_->samples.ptr<std::uint8_t>(row)[column]);
            vertical += r.y.weight[static_cast<std::size_t>(j)] * sample;
        }
        value += r.x.weight[static_cast<std::size_t>(i)] * vertical;
    }
    return Level(value);
}

std::vector<cv::Point> PatternSampler::TapOffsets(int k) const {
    const Repetition& r = impl_->reps[IndexOfStep(k)];
    std::vector<cv::Point> offsets;
    for (int j = 0; j < r.y.count; ++j) {
        for (int i = 0; i < r.x.count; ++i) {
            offsets.emplace_back(static_cast<int>(r.x.first + i), static_cast<int>(r.y.first + j));
        }
    }
    return offsets;
}

void PatternDifference(const cv::Mat& source, cv::Mat& destination, const PatternAxis& axis) {
    const bool splineX = SplineAlong(axis, true), splineY = SplineAlong(axis, false);
    Repetition reps[4];
    for (int i = 0; i < 4; ++i) reps[i] = RepetitionAt(axis, kSteps[i], source.size(), splineX, splineY);
    const cv::Mat samples = Samples(source, splineX, splineY);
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
            const auto px = static_cast<std::int64_t>(x);
            const bool has[4] = {reps[0].Available(px, y), reps[1].Available(px, y), reps[2].Available(px, y),
                                 reps[3].Available(px, y)};
            int first, second;
            if (!ComparedPair(has, first, second)) {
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
