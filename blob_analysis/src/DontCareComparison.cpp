#include "DontCareComparison.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <new>

#include <opencv2/core.hpp>

#include "ImagingLibrary.h"
#include "PatternComparison.h"
#include "vellumor/AnalysisDetails.h"

namespace IL = ImagingLibrary;
namespace ILD = ImagingLibrary::detail;

namespace {

/* The repetitions one step either side of a pixel and their stand-ins. */
constexpr int kStepsAway[] = {-2, -1, 1, 2};

/* The difference of a pixel of grey level here from its repetitions, sample(k) giving the one k
   steps away (-1 where it is not inspected or lies outside): each one-step neighbour that is
   missing is replaced by the repetition two steps away on the other side; 0 when none is left. */
template <class Sample>
std::uint8_t DifferenceBeside(int here, Sample sample) {
    int before = sample(-1);
    if (before < 0) before = sample(2);
    int after = sample(1);
    if (after < 0) after = sample(-2);
    int difference = 256;
    if (before >= 0) difference = std::abs(here - before);
    if (after >= 0) difference = std::min(difference, std::abs(here - after));
    return static_cast<std::uint8_t>(difference == 256 ? 0 : difference);
}

/* One line of the region along the scan axis: its grey levels and whether each is inspected. */
struct Line {
    std::vector<std::uint8_t> grey;
    std::vector<std::uint8_t> inspected;
};

/* The line's grey level at a real position, interpolated linearly and rounded to the nearest level;
   -1 outside the line or where a pixel it takes is not inspected. */
int Repetition(const Line& line, double position) {
    const double first = std::floor(position);
    const int n = static_cast<int>(line.grey.size());
    if (first < 0.0 || first > n - 1) return -1;
    const int i = static_cast<int>(first);
    const double fraction = position - first;
    if (!line.inspected[i]) return -1;
    if (fraction == 0.0) return line.grey[i];
    if (i + 1 >= n || !line.inspected[i + 1]) return -1;
    return static_cast<int>(std::lround(line.grey[i] * (1.0 - fraction) + line.grey[i + 1] * fraction));
}

/* Whether every repetition the core used at x (one step either side, two steps inward near the
   borders) is inspected: then the core's difference stands. */
bool CoreStands(const Line& line, int x, double step) {
    for (int k : kStepsAway) {
        const double position = x + k * step;
        if (position < 0.0 || position > static_cast<double>(line.grey.size()) - 1.0) continue;
        if (Repetition(line, position) < 0) return false;
    }
    return true;
}

/* The periodic difference (bilinear along the axis, no cross offset) beside the mask, line by line. */
void BesideAlongLines(bool alongX, double step, int w, int h, const std::vector<std::uint8_t>& grey,
                      const std::vector<std::uint8_t>& inspected, std::vector<std::uint8_t>& difference) {
    const int lines = alongX ? h : w;
    const int length = alongX ? w : h;
    Line line{std::vector<std::uint8_t>(static_cast<std::size_t>(length)),
              std::vector<std::uint8_t>(static_cast<std::size_t>(length))};
    std::vector<std::uint8_t> near(static_cast<std::size_t>(length));
    for (int l = 0; l < lines; ++l) {
        // Position i of line l in the region.
        const auto at = [&](int i) { return alongX ? static_cast<std::size_t>(l) * w + i : static_cast<std::size_t>(i) * w + l; };
        bool masked = false;
        for (int i = 0; i < length; ++i) {
            line.grey[static_cast<std::size_t>(i)] = grey[at(i)];
            line.inspected[static_cast<std::size_t>(i)] = inspected[at(i)];
            masked = masked || !inspected[at(i)];
        }
        if (!masked) continue;
        // Only a pixel whose repetition k steps away lies within a pixel of a masked one can lose
        // it: those (with a pixel to spare for rounding) are the ones to check.
        std::fill(near.begin(), near.end(), 0);
        for (int m = 0; m < length; ++m) {
            if (line.inspected[static_cast<std::size_t>(m)]) continue;
            for (int k : kStepsAway) {
                const double centre = m - k * step;
                const int lo = std::max(0, static_cast<int>(std::max(-1.0, std::floor(centre - 1.0))) - 1);
                const int hi = static_cast<int>(std::min(static_cast<double>(length - 1), std::ceil(centre + 1.0) + 1.0));
                for (int i = lo; i <= hi; ++i) near[static_cast<std::size_t>(i)] = 1;
            }
        }
        for (int i = 0; i < length; ++i) {
            if (near[static_cast<std::size_t>(i)] && line.inspected[static_cast<std::size_t>(i)] && !CoreStands(line, i, step)) {
                difference[at(i)] = DifferenceBeside(line.grey[static_cast<std::size_t>(i)],
                                                     [&](int k) { return Repetition(line, i + k * step); });
            }
        }
    }
}

/* The pattern difference (a cross offset, or the Cubic or BSpline kernel) beside the mask: the
   pixels whose repetitions take a tap on a masked pixel are found from the masked pixels. */
void BesideThePattern(const ILD::PatternAxis& axis, int w, int h, std::vector<std::uint8_t>& grey,
                      std::vector<std::uint8_t>& inspected, std::vector<std::uint8_t>& difference) {
    const cv::Mat source(h, w, CV_8UC1, grey.data());
    const cv::Mat kept(h, w, CV_8UC1, inspected.data());
    const ILD::PatternSampler sampler(source, axis);
    std::vector<std::uint8_t> affected(inspected.size(), 0);
    std::vector<cv::Point> taps[4];
    for (int i = 0; i < 4; ++i) taps[i] = sampler.TapOffsets(kStepsAway[i]);
    for (int my = 0; my < h; ++my) {
        for (int mx = 0; mx < w; ++mx) {
            if (inspected[static_cast<std::size_t>(my) * w + mx]) continue;
            for (int i = 0; i < 4; ++i) {
                for (const cv::Point& tap : taps[i]) {
                    const int x = mx - tap.x, y = my - tap.y;
                    if (x < 0 || x >= w || y < 0 || y >= h) continue;
                    const std::size_t at = static_cast<std::size_t>(y) * w + x;
                    if (inspected[at] && sampler.Inside(kStepsAway[i], x, y)) affected[at] = 1;
                }
            }
        }
    }
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const std::size_t at = static_cast<std::size_t>(y) * w + x;
            if (!affected[at]) continue;
            // As at the borders: a pair of repetitions that are inspected, or no difference.
            int level[4];
            bool has[4];
            for (int i = 0; i < 4; ++i) {
                level[i] = sampler.Sample(kStepsAway[i], x, y, kept);
                has[i] = level[i] >= 0;
            }
            int first, second;
            difference[at] = ILD::ComparedPair(has, first, second)
                                 ? static_cast<std::uint8_t>(std::min(std::abs(grey[at] - level[first]),
                                                                      std::abs(grey[at] - level[second])))
                                 : 0;
        }
    }
}

} // namespace

std::vector<std::uint8_t> InspectedRegion(const std::vector<std::uint8_t>& inspected, int imageWidth, int regionX,
                                          int regionY, int regionWidth, int regionHeight) {
    std::vector<std::uint8_t> region(static_cast<std::size_t>(regionWidth) * static_cast<std::size_t>(regionHeight));
    for (int y = 0; y < regionHeight; ++y) {
        const auto from = inspected.begin() + static_cast<std::ptrdiff_t>(
                                                  static_cast<std::size_t>(regionY + y) * imageWidth + regionX);
        std::copy(from, from + regionWidth, region.begin() + static_cast<std::ptrdiff_t>(y) * regionWidth);
    }
    return region;
}

void CompareBesideDontCare(CComparison& comparison, ImagingId difference, bool alongX, double step, double cross,
                           vellumor::Interpolation interpolation, const std::vector<std::uint8_t>& inspectedRegion) {
    const int w = comparison.width;
    const int h = comparison.height;
    if (vellumor::ComparedWholePitch(step, alongX ? w : h) == 0) return;  // the core compared nothing
    if (std::find(inspectedRegion.begin(), inspectedRegion.end(), 0) == inspectedRegion.end()) return;
    try {
        const std::size_t count = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
        std::vector<std::uint8_t> grey(count);
        std::vector<std::uint8_t> differences(count);
        std::vector<std::uint8_t> inspected = inspectedRegion;
        if (!IL::GetImageData(comparison.region, w, h, grey.data()) ||
            !IL::GetImageData(difference, w, h, differences.data())) {
            return;
        }
        if (ComparesByPeriodicDifference(step, cross, interpolation)) {
            BesideAlongLines(alongX, step, w, h, grey, inspected, differences);
        } else {
            const ILD::PatternAxis axis{alongX, step, cross, ComparisonKernel(interpolation)};
            BesideThePattern(axis, w, h, grey, inspected, differences);
        }
        IL::PutImageData(difference, 0, 0, w, h, differences.data());
    } catch (const std::exception&) {
        // No memory for the pixels beside the mask: the run must not keep the core's ghosts.
        IL::NoteFailure();
    }
}
