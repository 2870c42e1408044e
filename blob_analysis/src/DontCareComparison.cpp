#include "DontCareComparison.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "ImagingLibrary.h"
#include "ScanDirection.h"
#include "vellumor/AnalysisDetails.h"

namespace IL = ImagingLibrary;

namespace {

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

/* Whether every repetition the core used at x (one pitch either side, two pitches inward near the
   borders) is inspected: then the core's difference stands. */
bool CoreStands(const Line& line, int x, double pitch) {
    for (double offset : {-2.0 * pitch, -pitch, pitch, 2.0 * pitch}) {
        const double position = x + offset;
        if (position < 0.0 || position > static_cast<double>(line.grey.size()) - 1.0) continue;
        if (Repetition(line, position) < 0) return false;
    }
    return true;
}

/* The difference of x from its repetitions, each one-pitch neighbour that is not inspected (or lies
   outside) replaced by the repetition two pitches away on the other side. */
std::uint8_t Difference(const Line& line, int x, double pitch) {
    int before = Repetition(line, x - pitch);
    if (before < 0) before = Repetition(line, x + 2.0 * pitch);
    int after = Repetition(line, x + pitch);
    if (after < 0) after = Repetition(line, x - 2.0 * pitch);
    const int here = line.grey[static_cast<std::size_t>(x)];
    int difference = 256;
    if (before >= 0) difference = std::abs(here - before);
    if (after >= 0) difference = std::min(difference, std::abs(here - after));
    return static_cast<std::uint8_t>(difference == 256 ? 0 : difference);
}

} // namespace

void CompareBesideDontCare(CComparison& comparison, const std::vector<std::uint8_t>& inspected, int imageWidth,
                           int regionX, int regionY) {
    const bool alongX = comparison.scanDirection == kScanAlongX;
    const double pitch = alongX ? comparison.pitchX : comparison.pitchY;
    const int w = comparison.width;
    const int h = comparison.height;
    if (vellumor::ComparedWholePitch(pitch, alongX ? w : h) == 0) return;  // the core compared nothing
    const std::size_t count = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    std::vector<std::uint8_t> grey(count);
    std::vector<std::uint8_t> difference(count);
    if (!IL::GetImageData(comparison.region, w, h, grey.data()) ||
        !IL::GetImageData(comparison.differenceImage, w, h, difference.data())) {
        return;
    }
    const int lines = alongX ? h : w;
    const int length = alongX ? w : h;
    Line line{std::vector<std::uint8_t>(static_cast<std::size_t>(length)),
              std::vector<std::uint8_t>(static_cast<std::size_t>(length))};
    for (int l = 0; l < lines; ++l) {
        // Position i of line l, in the region and in the full image.
        const auto at = [&](int i) { return alongX ? static_cast<std::size_t>(l) * w + i : static_cast<std::size_t>(i) * w + l; };
        const auto full = [&](int i) {
            const std::size_t x = static_cast<std::size_t>(regionX + (alongX ? i : l));
            const std::size_t y = static_cast<std::size_t>(regionY + (alongX ? l : i));
            return y * static_cast<std::size_t>(imageWidth) + x;
        };
        for (int i = 0; i < length; ++i) {
            line.grey[static_cast<std::size_t>(i)] = grey[at(i)];
            line.inspected[static_cast<std::size_t>(i)] = inspected[full(i)];
        }
        for (int i = 0; i < length; ++i) {
            if (line.inspected[static_cast<std::size_t>(i)] && !CoreStands(line, i, pitch)) {
                difference[at(i)] = Difference(line, i, pitch);
            }
        }
    }
    IL::PutImageData(comparison.differenceImage, 0, 0, w, h, difference.data());
}
