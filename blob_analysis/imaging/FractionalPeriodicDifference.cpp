#include "FractionalPeriodicDifference.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>
#include <vector>

#include "AxisShift.h"
#include "InterpolationKernel.h"
#include "PixelKernels.h"

namespace ImagingLibrary::detail {
namespace {

/* Where positions first..last along the axis of one translated copy take their value from. */
struct Segment {
    enum class Kind { Fill, Copy, Interpolate };
    Kind kind;
    std::int64_t first, last;
    std::int64_t offset;  // Copy: source position + offset; Interpolate: near = position + offset, far = near - 1
    int weights;          // Interpolate only: the plan's weights of that number
};

/* The segments of one copy, in order of position, covering the whole axis. */
class LinePlan {
public:
    explicit LinePlan(std::int64_t extent) { segments_.push_back({Segment::Kind::Fill, 0, extent - 1, 0, 0}); }

    /* The number under which segments refer to weights (a row's walk through the segments then
       touches no copy of them). */
    int AddWeights(const LineWeights& weights) {
        weights_.push_back(weights);
        return static_cast<int>(weights_.size() - 1);
    }
    const LineWeights& WeightsOf(const Segment& s) const { return weights_[static_cast<std::size_t>(s.weights)]; }

    /* Positions s.first..s.last take their value from s from now on. */
    void Write(const Segment& s) {
        std::vector<Segment> kept;
        for (const Segment& old : segments_) {
            if (old.last < s.first || old.first > s.last) {
                kept.push_back(old);
                continue;
            }
            if (old.first < s.first) kept.push_back(Cut(old, old.first, s.first - 1));
            if (old.last > s.last) kept.push_back(Cut(old, s.last + 1, old.last));
        }
        kept.push_back(s);
        std::sort(kept.begin(), kept.end(), [](const Segment& a, const Segment& b) { return a.first < b.first; });
        segments_.swap(kept);
    }

    const std::vector<Segment>& segments() const { return segments_; }

    /* The segment that holds position. */
    const Segment& At(std::int64_t position) const {
        auto it = std::upper_bound(segments_.begin(), segments_.end(), position,
                                   [](std::int64_t p, const Segment& s) { return p < s.first; });
        return *(it - 1);
    }

private:
    static Segment Cut(Segment s, std::int64_t first, std::int64_t last) {
        s.first = first;
        s.last = last;
        return s;
    }
    std::vector<Segment> segments_;
    std::vector<LineWeights> weights_;
};

/* Source and copies: extent along the axis. */
struct Geometry {
    std::int64_t extent;
};

/* What translating the source by shift into the window origin..origin+length-1 of a copy (a
   child image spanning the copy across the axis) writes: a whole shift copies, a fractional one
   interpolates where both source pixels exist. The comparison's shifts never exceed the extent,
   so the translation's limit on far shifts does not arise. */
void Translate(LinePlan& plan, const Geometry& g, std::int64_t origin, std::int64_t length, double shift) {
    if (shift == std::floor(shift)) {
        const std::int64_t d = std::llround(shift);
        const std::int64_t first = std::max<std::int64_t>(0, d);
        const std::int64_t end = std::min<std::int64_t>(length, d + g.extent);
        if (first < end) plan.Write({Segment::Kind::Copy, origin + first, origin + end - 1, -origin - d, 0});
        return;
    }
    const AxisShift axis = SplitShift(shift);
    std::int64_t first, last;
    axis.range(g.extent, length, first, last);
    if (first > last) return;
    // The translation's weights: the other axis does not move, so its factors are 1 and 0.
    const double wNear = (1.0 - axis.fraction) * (1.0 - 0.0);
    const double wFar = axis.fraction * (1.0 - 0.0);
    plan.Write({Segment::Kind::Interpolate, origin + first, origin + last, -origin - axis.whole,
                plan.AddWeights(PrepareLineWeights(wNear, wFar))});
}

/* Positions first..first+length-1 copy the source at position + offset. */
void CopyStrip(LinePlan& plan, std::int64_t first, std::int64_t length, std::int64_t offset) {
    plan.Write({Segment::Kind::Copy, first, first + length - 1, offset, 0});
}

/* The copy that holds, at each position, the source one pitch before it (behind) or after it. */
LinePlan PlanCopy(const Geometry& g, double pitch, bool behind) {
    const std::int64_t p = static_cast<std::int64_t>(pitch);
    const std::int64_t strip = static_cast<std::int64_t>(std::ceil(pitch));
    LinePlan plan(g.extent);
    if (behind) {
        Translate(plan, g, 0, g.extent, +pitch);
        CopyStrip(plan, 0, p, 2 * p);
        Translate(plan, g, 0, strip, -2.0 * pitch);
    } else {
        Translate(plan, g, 0, g.extent, -pitch);
        CopyStrip(plan, g.extent - p, p, -2 * p);
        Translate(plan, g, g.extent - strip, strip, 2.0 * pitch - static_cast<double>(g.extent - strip));
    }
    return plan;
}

/* The near and far source lines of a segment that copies or interpolates: a copy is an
   interpolation with the weights 1 and 0 whose far line is the near one. */
struct Taps {
    std::int64_t nearOffset, farOffset;
    const LineWeights* weights;
};

Taps TapsOf(const LinePlan& plan, const Segment& s, const LineWeights& copy) {
    if (s.kind == Segment::Kind::Copy) return {s.offset, s.offset, &copy};
    return {s.offset, s.offset - 1, &plan.WeightsOf(s)};
}

/* A stretch x .. x + n - 1 of a row along X where the two copies keep one segment each. */
struct RowPiece {
    std::int64_t x;
    std::size_t n;
    Segment ahead, behind;
    /* True where one copy holds the working fill. */
    bool Filled() const { return ahead.kind == Segment::Kind::Fill || behind.kind == Segment::Kind::Fill; }
};

/* The pieces of every row along X, in order. */
std::vector<RowPiece> RowPieces(const LinePlan& ahead, const LinePlan& behind) {
    const std::vector<Segment>& a = ahead.segments();
    const std::vector<Segment>& b = behind.segments();
    std::vector<RowPiece> pieces;
    std::size_t i = 0, j = 0;
    for (std::int64_t x = 0; i < a.size() && j < b.size();) {
        const std::int64_t last = std::min(a[i].last, b[j].last);
        pieces.push_back({x, static_cast<std::size_t>(last - x + 1), a[i], b[j]});
        x = last + 1;
        if (a[i].last == last) ++i;
        if (b[j].last == last) ++j;
    }
    return pieces;
}

/* Rows y .. y + rows - 1 of the difference along X, a piece at a time: where both copies copy or
   interpolate, the rows in one pass each; where one of them still holds the working fill (a strip
   the translations could not reach), each copy's part is made into a row buffer first. */
void DifferenceRowsAlongX(const LinePlan& ahead, const LinePlan& behind, const std::vector<RowPiece>& pieces,
                          const LineWeights& copy, const cv::Mat& source, cv::Mat& destination, int y, int rows,
                          std::uint8_t* aheadRow, std::uint8_t* behindRow) {
    const auto inStride = static_cast<std::ptrdiff_t>(source.step);
    const auto outStride = static_cast<std::ptrdiff_t>(destination.step);
    // Below this size the images the comparison works on stay in the cache, and fetching rows ahead
    // would only cost.
    constexpr std::size_t kFetchAheadAbove = std::size_t{8} << 20;
    const LineSteps steps{inStride, outStride, static_cast<std::size_t>(rows), source.total() > kFetchAheadAbove};
    for (const RowPiece& piece : pieces) {
        const std::uint8_t* row = source.ptr<std::uint8_t>(y) + piece.x;
        std::uint8_t* out = destination.ptr<std::uint8_t>(y) + piece.x;
        if (!piece.Filled()) {
            const Taps ta = TapsOf(ahead, piece.ahead, copy);
            const Taps tb = TapsOf(behind, piece.behind, copy);
            InterpolatedMinDifferenceRows(row, row + ta.nearOffset, row + ta.farOffset, *ta.weights, row + tb.nearOffset,
                                          row + tb.farOffset, *tb.weights, out, piece.n, steps);
            continue;
        }
        for (int k = 0; k < rows; ++k, row += inStride, out += outStride) {
            for (auto [plan, segment, buffer] :
                 {std::tuple{&ahead, &piece.ahead, aheadRow}, std::tuple{&behind, &piece.behind, behindRow}}) {
                if (segment->kind == Segment::Kind::Fill) {
                    std::memset(buffer, kComparisonWorkingFill, piece.n);
                } else {
                    const Taps t = TapsOf(*plan, *segment, copy);
                    InterpolateLine(row + t.nearOffset, row + t.farOffset, *t.weights, buffer, piece.n);
                }
            }
            MinAbsDifference(row, aheadRow, behindRow, out, piece.n);
        }
    }
}

/* Row y of a copy along Y when it holds the working fill: fill itself; otherwise made into scratch. */
const std::uint8_t* RowAlongY(const LinePlan& plan, const Segment& s, const LineWeights& copy, const cv::Mat& source,
                              std::int64_t y, const std::uint8_t* fill, std::uint8_t* scratch) {
    if (s.kind == Segment::Kind::Fill) return fill;
    const Taps t = TapsOf(plan, s, copy);
    InterpolateLine(source.ptr<std::uint8_t>(static_cast<int>(y + t.nearOffset)),
                    source.ptr<std::uint8_t>(static_cast<int>(y + t.farOffset)), *t.weights, scratch,
                    static_cast<std::size_t>(source.cols));
    return scratch;
}

/* One row of the difference along Y. */
void DifferenceRowAlongY(const LinePlan& ahead, const LinePlan& behind, const LineWeights& copy, const cv::Mat& source,
                         int y, std::uint8_t* out, const std::uint8_t* fill, std::uint8_t* aheadRow,
                         std::uint8_t* behindRow) {
    const std::uint8_t* row = source.ptr<std::uint8_t>(y);
    const auto width = static_cast<std::size_t>(source.cols);
    const Segment& a = ahead.At(y);
    const Segment& b = behind.At(y);
    if (a.kind != Segment::Kind::Fill && b.kind != Segment::Kind::Fill) {
        auto at = [&source, y](std::int64_t offset) { return source.ptr<std::uint8_t>(static_cast<int>(y + offset)); };
        const Taps ta = TapsOf(ahead, a, copy);
        const Taps tb = TapsOf(behind, b, copy);
        InterpolatedMinDifference(row, at(ta.nearOffset), at(ta.farOffset), *ta.weights, at(tb.nearOffset),
                                  at(tb.farOffset), *tb.weights, out, width);
        return;
    }
    MinAbsDifference(row, RowAlongY(ahead, a, copy, source, y, fill, aheadRow),
                     RowAlongY(behind, b, copy, source, y, fill, behindRow), out, width);
}

} // namespace

void FractionalPeriodicDifference(const cv::Mat& source, cv::Mat& destination, bool alongX, double pitch) {
    const Geometry g{alongX ? source.cols : source.rows};
    const LinePlan behind = PlanCopy(g, pitch, true);
    const LinePlan ahead = PlanCopy(g, pitch, false);
    const auto width = static_cast<std::size_t>(source.cols);
    std::vector<std::uint8_t> aheadRow(width), behindRow(width);
    std::vector<std::uint8_t> fill(alongX ? 0 : width, kComparisonWorkingFill);
    const LineWeights copy = PrepareLineWeights(1.0, 0.0);
    if (alongX) {
        // Rows in blocks: each piece's weights are set up once per block, and the short strips at
        // the ends of the rows run one after another.
        constexpr int kBlockRows = 16;
        const std::vector<RowPiece> pieces = RowPieces(ahead, behind);
        for (int y = 0; y < source.rows; y += kBlockRows) {
            DifferenceRowsAlongX(ahead, behind, pieces, copy, source, destination, y,
                                 std::min(kBlockRows, source.rows - y), aheadRow.data(), behindRow.data());
        }
        return;
    }
    for (int y = 0; y < source.rows; ++y) {
        DifferenceRowAlongY(ahead, behind, copy, source, y, destination.ptr<std::uint8_t>(y), fill.data(),
                            aheadRow.data(), behindRow.data());
    }
}

} // namespace ImagingLibrary::detail
