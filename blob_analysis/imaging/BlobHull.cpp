// Convex hull of a blob's row ends, its perimeter, and its Feret diameters
// measured several small hulls at a time.
#include "BlobHull.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include <opencv2/core.hpp>

namespace ImagingLibrary::detail {
namespace {

constexpr double kPi = 3.14159265358979323846;

/* Twice the signed area of the triangle o, a, b: positive when o -> a -> b turns left. */
std::int64_t Cross(const cv::Point& o, const cv::Point& a, const cv::Point& b) {
    return static_cast<std::int64_t>(a.x - o.x) * (b.y - o.y) - static_cast<std::int64_t>(a.y - o.y) * (b.x - o.x);
}

/* Appends p to the chain hull[0..k), first removing the vertices that p makes collinear or
   concave; the vertices before `keep` stay. */
void PushConvex(cv::Point* hull, std::size_t& k, std::size_t keep, const cv::Point& p) {
    while (k >= keep + 2 && Cross(hull[k - 2], hull[k - 1], p) <= 0) --k;
    hull[k++] = p;
}

/* Edge lengths of small polygons: sqrt(n) for the squared lengths of edges whose sides are both
   below kShortSide, as std::sqrt gives them. */
constexpr int kShortSide = 32;
constexpr int kShortSquares = 2 * (kShortSide - 1) * (kShortSide - 1) + 1;

const std::array<double, kShortSquares>& ShortLengths() {
    static const std::array<double, kShortSquares> lengths = [] {
        std::array<double, kShortSquares> l{};
        for (int n = 0; n < kShortSquares; ++n) l[n] = std::sqrt(static_cast<double>(n));
        return l;
    }();
    return lengths;
}

double EdgeLength(const cv::Point& d, const std::array<double, kShortSquares>& shortLengths) {
    if (std::abs(d.x) < kShortSide && std::abs(d.y) < kShortSide) return shortLengths[d.x * d.x + d.y * d.y];
    return std::sqrt(static_cast<double>(d.x) * d.x + static_cast<double>(d.y) * d.y);
}

/* The widest vectors the processor has: the clones are chosen when the library loads. Every lane
   computes the same sums, so values do not depend on the width. ThreadSanitizer builds go
   without the clones: their choice runs while the library loads, before that sanitizer's runtime
   is up. */
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define VELLUMOR_WIDEST_VECTORS __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define VELLUMOR_WIDEST_VECTORS
#endif

/* Directions measured together for one hull with many vertices: their extremes stay in
   registers while the vertices pass. */
constexpr std::size_t kDirectionBlock = 8;
using DirectionLanes = double __attribute__((vector_size(kDirectionBlock * sizeof(double))));

/* The number of Feret angles a run asks for; its loops are compiled for this count. */
constexpr std::size_t kUsualAngles = 64;

/* Smallest and largest projection x cos + y sin of one hull's vertices (as doubles in xs, ys) on
   each of n directions, blocks of kDirectionBlock directions side by side. */
template <std::size_t N = 0>
VELLUMOR_WIDEST_VECTORS void Extremes(std::size_t vertices, const double* xs, const double* ys, std::size_t count,
                                      const double* c, const double* s, double* lo, double* hi) {
    const std::size_t n = N != 0 ? N : count;
    std::size_t k = 0;
    for (; k + kDirectionBlock <= n; k += kDirectionBlock) {
        DirectionLanes cosines, sines;
        std::memcpy(&cosines, c + k, sizeof cosines);
        std::memcpy(&sines, s + k, sizeof sines);
        DirectionLanes low = DirectionLanes{} + std::numeric_limits<double>::infinity();
        DirectionLanes high = DirectionLanes{} - std::numeric_limits<double>::infinity();
        for (std::size_t v = 0; v < vertices; ++v) {
            const DirectionLanes projection = (DirectionLanes{} + xs[v]) * cosines + (DirectionLanes{} + ys[v]) * sines;
            low = projection < low ? projection : low;
            high = high < projection ? projection : high;
        }
        std::memcpy(lo + k, &low, sizeof low);
        std::memcpy(hi + k, &high, sizeof high);
    }
    if constexpr (N % kDirectionBlock == 0 && N != 0) return; // no directions left over
    for (; k < n; ++k) {
        double low = std::numeric_limits<double>::infinity();
        double high = -std::numeric_limits<double>::infinity();
        for (std::size_t v = 0; v < vertices; ++v) {
            const double projection = xs[v] * c[k] + ys[v] * s[k];
            low = projection < low ? projection : low;
            high = high < projection ? projection : high;
        }
        lo[k] = low;
        hi[k] = high;
    }
}

/* One value per waiting hull. */
using HullLanes = double __attribute__((vector_size(HullMeter::kLanes * sizeof(double))));

/* The Feret diameters of HullMeter::kLanes hulls side by side, one per lane: vertex v of every
   hull at xs[v * kLanes], ys[v * kLanes] (a hull with fewer than V vertices repeats one of them).
   Per hull and direction the same projection, extremes and extent as for a hull measured alone,
   and the extents are combined in direction order: smallest, largest (from 0) and sum. V is the
   vertex count the loop is compiled for, so that the vertices stay in registers. */
template <std::size_t V>
VELLUMOR_WIDEST_VECTORS void FeretOfLanes(const double* xs, const double* ys, std::size_t n, const double* c,
                                          const double* s, double* smallest, double* largest, double* sum) {
    HullLanes x[V], y[V];
    for (std::size_t v = 0; v < V; ++v) {
        std::memcpy(&x[v], xs + v * HullMeter::kLanes, sizeof x[v]);
        std::memcpy(&y[v], ys + v * HullMeter::kLanes, sizeof y[v]);
    }
    HullLanes small = HullLanes{} + std::numeric_limits<double>::infinity();
    HullLanes large = HullLanes{};
    HullLanes total = HullLanes{};
    for (std::size_t k = 0; k < n; ++k) {
        const HullLanes cosine = HullLanes{} + c[k];
        const HullLanes sine = HullLanes{} + s[k];
        HullLanes low = HullLanes{} + std::numeric_limits<double>::infinity();
        HullLanes high = HullLanes{} - std::numeric_limits<double>::infinity();
        for (std::size_t v = 0; v < V; ++v) {
            const HullLanes projection = x[v] * cosine + y[v] * sine;
            low = projection < low ? projection : low;
            high = high < projection ? projection : high;
        }
        const HullLanes extent = high - low;
        small = extent < small ? extent : small;
        large = large < extent ? extent : large;
        total = total + extent;
    }
    std::memcpy(smallest, &small, sizeof small);
    std::memcpy(largest, &large, sizeof large);
    std::memcpy(sum, &total, sizeof total);
}

/* The vertex counts FeretOfLanes is compiled for; a batch runs at the smallest that holds it. */
constexpr std::size_t kLaneVertexSteps[] = {4, 6, 8, 12, 16, HullMeter::kLaneVertices};

/* The Feret diameters of HullMeter::kLanes blobs of one shape side by side, one per lane: vertex v
   of the blob in lane b is (firstX[b] + vertexX[v], firstY[b] + vertexY[v]), the same whole
   numbers as its hull's vertices. On each direction only the vertices that extremes lists can be
   extreme (a count, then their numbers; smallest first, then largest) are projected; the
   projection, extremes and extent are those of FeretOfLanes, combined in direction order. */
VELLUMOR_WIDEST_VECTORS void FeretOfShapeLanes(const double* firstX, const double* firstY, const double* vertexX,
                                               const double* vertexY, const std::uint8_t* extremes, std::size_t n,
                                               const double* c, const double* s, double* smallest, double* largest,
                                               double* sum) {
    HullLanes x0, y0;
    std::memcpy(&x0, firstX, sizeof x0);
    std::memcpy(&y0, firstY, sizeof y0);
    HullLanes small = HullLanes{} + std::numeric_limits<double>::infinity();
    HullLanes large = HullLanes{};
    HullLanes total = HullLanes{};
    const std::uint8_t* e = extremes;
    for (std::size_t k = 0; k < n; ++k) {
        const HullLanes cosine = HullLanes{} + c[k];
        const HullLanes sine = HullLanes{} + s[k];
        HullLanes low = HullLanes{} + std::numeric_limits<double>::infinity();
        for (std::size_t m = *e++; m > 0; --m, ++e) {
            const HullLanes projection = (x0 + vertexX[*e]) * cosine + (y0 + vertexY[*e]) * sine;
            low = projection < low ? projection : low;
        }
        HullLanes high = HullLanes{} - std::numeric_limits<double>::infinity();
        for (std::size_t m = *e++; m > 0; --m, ++e) {
            const HullLanes projection = (x0 + vertexX[*e]) * cosine + (y0 + vertexY[*e]) * sine;
            high = high < projection ? projection : high;
        }
        const HullLanes extent = high - low;
        small = extent < small ? extent : small;
        large = large < extent ? extent : large;
        total = total + extent;
    }
    std::memcpy(smallest, &small, sizeof small);
    std::memcpy(largest, &large, sizeof large);
    std::memcpy(sum, &total, sizeof total);
}

/* True when the corners less the first are relative[0..count). */
bool SameShape(const cv::Point* corners, std::size_t count, const cv::Point* relative) {
    for (std::size_t i = 0; i < count; ++i) {
        if (corners[i] - corners[0] != relative[i]) return false;
    }
    return true;
}

/* How close (in relative projections) a vertex's projection must come to the smallest or the
   largest of its shape for the vertex to be projected on that direction. A blob's vertex (x, y)
   projects to x c + y s rounded twice (product, then sum), which is within 2^-52 (|x| + |y|) <
   2^-20 of the exact value for 32-bit coordinates; the exact projections of two vertices differ
   by exactly their relative projections, which the shape computes to far better than 2^-40. A
   vertex more than 2^-16 beyond the extreme therefore rounds beyond it in every blob of the shape,
   and the extreme of the few vertices left is the extreme of all, to the last bit. */
constexpr double kExtremeTolerance = 1.0 / 65536.0;

} // namespace

std::size_t HullOfRowEnds(const cv::Point* corners, std::size_t count, cv::Point* hull) {
    if (count < 2) {
        std::copy(corners, corners + count, hull);
        return count;
    }
    // A row's smallest x lies strictly left of its largest, so it can be a vertex only of the left
    // side, and the largest only of the right side (the top row's two ends begin the right side):
    // each side is the monotone chain of one end of each row.
    std::size_t k = 0;
    PushConvex(hull, k, 0, corners[0]);
    for (std::size_t i = 1; i < count; i += 2) PushConvex(hull, k, 0, corners[i]);
    const std::size_t rightEnd = k - 1;
    for (std::size_t i = count; i >= 2; i -= 2) PushConvex(hull, k, rightEnd, corners[i - 2]);
    return k - 1; // the last vertex repeats the first
}

double PolygonPerimeter(const cv::Point* polygon, std::size_t count) {
    const std::array<double, kShortSquares>& shortLengths = ShortLengths();
    double perimeter = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t next = i + 1 < count ? i + 1 : 0;
        perimeter += EdgeLength(polygon[next] - polygon[i], shortLengths);
    }
    return perimeter;
}

HullMeter::HullMeter(int angles, bool feret) : feret_(feret) {
    if (!feret) return;
    cos_.resize(static_cast<std::size_t>(angles));
    sin_.resize(cos_.size());
    for (int k = 0; k < angles; ++k) {
        const double theta = k * kPi / angles;
        cos_[k] = std::cos(theta);
        sin_[k] = std::sin(theta);
    }
    laneX_.resize(kLanes * kLaneVertices);
    laneY_.resize(kLanes * kLaneVertices);
}

HullMeter::Shape* HullMeter::hullOf(const cv::Point* corners, std::size_t count, HullMeasures& m) {
    if (hull_.size() < count + 2) hull_.resize(count + 2);
    if (count > kShapeCorners) {
        vertexCount_ = HullOfRowEnds(corners, count, hull_.data());
        m.perimeter = PolygonPerimeter(hull_.data(), vertexCount_);
        return nullptr;
    }
    // Blobs of one shape often come one after another: the last blob's shape is tried first.
    if (last_ != nullptr && last_->count == count && SameShape(corners, count, last_->relative)) {
        return sameAsLast(m);
    }
    cv::Point relative[kShapeCorners];
    std::uint32_t hash = static_cast<std::uint32_t>(count);
    for (std::size_t i = 0; i < count; ++i) {
        relative[i] = corners[i] - corners[0];
        hash = hash * 0x9E3779B1u + static_cast<std::uint32_t>(relative[i].x) * 31u + static_cast<std::uint32_t>(relative[i].y);
    }
    if (shapes_.empty()) shapes_.resize(kShapes);
    Shape* const ways = shapes_.data() + (hash ^ hash >> 16) % (kShapes / kShapeWays) * kShapeWays;
    Shape* found = nullptr;
    Shape* least = ways; // the way that measured the fewest blobs, for a shape not found
    for (Shape* way = ways; way != ways + kShapeWays; ++way) {
        if (way->count == count && std::equal(relative, relative + count, way->relative)) {
            found = way;
            break;
        }
        if (way->blobs < least->blobs) least = way;
    }
    Shape& shape = found ? *found : *least;
    if (!found) {
        lendShape(shape); // its waiting blobs still need its vertices
        shape.count = 0;
        shape.blobs = 0;
        shape.extremes.clear();
        shape.vertices = HullOfRowEnds(corners, count, hull_.data());
        shape.perimeter = PolygonPerimeter(hull_.data(), shape.vertices);
        for (std::size_t v = 0; v < shape.vertices; ++v) {
            shape.vertex[v] = static_cast<std::uint8_t>(std::find(corners, corners + count, hull_[v]) - corners);
        }
        std::copy(relative, relative + count, shape.relative);
        shape.count = count;
    }
    last_ = &shape;
    return sameAsLast(m);
}

HullMeter::Shape* HullMeter::sameAsLast(HullMeasures& m) {
    Shape& shape = *last_;
    // A shape that comes again and again has its extreme vertices found once for its blobs.
    if (++shape.blobs == kLanes) buildExtremes(shape);
    vertexCount_ = shape.vertices;
    m.perimeter = shape.perimeter;
    return &shape;
}

void HullMeter::buildExtremes(Shape& shape) {
    shape.extremes.clear();
    if (!feret_ || cos_.size() > kShapeAngles) return;
    for (std::size_t v = 0; v < shape.vertices; ++v) {
        shape.vertexX[v] = shape.relative[shape.vertex[v]].x;
        shape.vertexY[v] = shape.relative[shape.vertex[v]].y;
    }
    double projection[kShapeCorners];
    for (std::size_t k = 0; k < cos_.size(); ++k) {
        double low = std::numeric_limits<double>::infinity();
        double high = -std::numeric_limits<double>::infinity();
        for (std::size_t v = 0; v < shape.vertices; ++v) {
            projection[v] = shape.vertexX[v] * cos_[k] + shape.vertexY[v] * sin_[k];
            low = std::min(low, projection[v]);
            high = std::max(high, projection[v]);
        }
        for (const bool smallest : {true, false}) {
            const std::size_t countAt = shape.extremes.size();
            shape.extremes.push_back(0);
            for (std::size_t v = 0; v < shape.vertices; ++v) {
                const bool near = smallest ? projection[v] <= low + kExtremeTolerance
                                           : projection[v] >= high - kExtremeTolerance;
                if (!near) continue;
                shape.extremes.push_back(static_cast<std::uint8_t>(v));
                ++shape.extremes[countAt];
            }
        }
    }
}

void HullMeter::flushShape(Shape& shape) {
    // Lanes without a blob compute the first one's values again, which nobody reads.
    for (std::size_t b = shape.pending; b < kLanes; ++b) {
        shape.firstX[b] = shape.firstX[0];
        shape.firstY[b] = shape.firstY[0];
    }
    double smallest[kLanes], largest[kLanes], sum[kLanes];
    const std::size_t n = cos_.size();
    FeretOfShapeLanes(shape.firstX, shape.firstY, shape.vertexX, shape.vertexY, shape.extremes.data(), n,
                      cos_.data(), sin_.data(), smallest, largest, sum);
    for (std::size_t b = 0; b < shape.pending; ++b) {
        shape.waiting[b]->feretMin = smallest[b];
        shape.waiting[b]->feretMax = largest[b];
        shape.waiting[b]->feretMean = sum[b] / static_cast<double>(n);
    }
    shape.pending = 0;
}

void HullMeter::lendShape(Shape& shape) {
    // Fewer than kLanes blobs: they join the hulls of any shape, so that no lane goes unused.
    for (std::size_t b = 0; b < shape.pending; ++b) {
        double x[kShapeCorners], y[kShapeCorners];
        for (std::size_t v = 0; v < shape.vertices; ++v) {
            x[v] = shape.firstX[b] + shape.vertexX[v];
            y[v] = shape.firstY[b] + shape.vertexY[v];
        }
        wait(x, y, shape.vertices, *shape.waiting[b]);
    }
    shape.pending = 0;
}

void HullMeter::wait(const double* x, const double* y, std::size_t vertices, HullMeasures& m) {
    for (std::size_t v = 0; v < vertices; ++v) {
        laneX_[v * kLanes + pending_] = x[v];
        laneY_[v * kLanes + pending_] = y[v];
    }
    vertices_[pending_] = vertices;
    waiting_[pending_++] = &m;
    if (pending_ == kLanes) flushLanes();
}

void HullMeter::measure(const cv::Point* corners, std::size_t count, HullMeasures& m) {
    if (count == 0) return;
    Shape* shape = hullOf(corners, count, m);
    if (!feret_) return;
    if (shape && !shape->extremes.empty()) {
        shape->firstX[shape->pending] = corners[0].x;
        shape->firstY[shape->pending] = corners[0].y;
        shape->waiting[shape->pending++] = &m;
        if (shape->pending == kLanes) flushShape(*shape);
        return;
    }
    if (shape) {
        for (std::size_t v = 0; v < shape->vertices; ++v) hull_[v] = corners[shape->vertex[v]];
    }
    if (vertexCount_ > kLaneVertices) {
        measureAlone(m);
        return;
    }
    double x[kLaneVertices], y[kLaneVertices];
    for (std::size_t v = 0; v < vertexCount_; ++v) {
        x[v] = hull_[v].x;
        y[v] = hull_[v].y;
    }
    wait(x, y, vertexCount_, m);
}

void HullMeter::measureAlone(HullMeasures& m) {
    const std::size_t n = cos_.size();
    xs_.resize(vertexCount_);
    ys_.resize(vertexCount_);
    lo_.resize(n);
    hi_.resize(n);
    for (std::size_t v = 0; v < vertexCount_; ++v) {
        xs_[v] = hull_[v].x;
        ys_[v] = hull_[v].y;
    }
    if (n == kUsualAngles) {
        Extremes<kUsualAngles>(vertexCount_, xs_.data(), ys_.data(), n, cos_.data(), sin_.data(), lo_.data(), hi_.data());
    } else {
        Extremes(vertexCount_, xs_.data(), ys_.data(), n, cos_.data(), sin_.data(), lo_.data(), hi_.data());
    }
    double smallest = std::numeric_limits<double>::infinity();
    double largest = 0.0;
    double sum = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
        const double extent = hi_[k] - lo_[k];
        smallest = std::min(smallest, extent);
        largest = std::max(largest, extent);
        sum += extent;
    }
    m.feretMin = smallest;
    m.feretMax = largest;
    m.feretMean = sum / static_cast<double>(n);
}

void HullMeter::flush() {
    for (Shape& shape : shapes_) lendShape(shape);
    flushLanes();
}

void HullMeter::flushLanes() {
    if (pending_ == 0) return;
    std::size_t most = 0;
    for (std::size_t b = 0; b < pending_; ++b) most = std::max(most, vertices_[b]);
    std::size_t steps = 0;
    while (kLaneVertexSteps[steps] < most) ++steps;
    const std::size_t padded = kLaneVertexSteps[steps];
    // A hull's last vertex fills its lane up to the padded count (it changes no extreme); lanes
    // without a hull compute the first one's values again, which nobody reads.
    for (std::size_t b = 0; b < kLanes; ++b) {
        const std::size_t from = b < pending_ ? vertices_[b] : 0;
        for (std::size_t v = from; v < padded; ++v) {
            const std::size_t source = b < pending_ ? (from - 1) * kLanes + b : v * kLanes;
            laneX_[v * kLanes + b] = laneX_[source];
            laneY_[v * kLanes + b] = laneY_[source];
        }
    }
    double smallest[kLanes], largest[kLanes], sum[kLanes];
    const std::size_t n = cos_.size();
    switch (padded) {
    case 4: FeretOfLanes<4>(laneX_.data(), laneY_.data(), n, cos_.data(), sin_.data(), smallest, largest, sum); break;
    case 6: FeretOfLanes<6>(laneX_.data(), laneY_.data(), n, cos_.data(), sin_.data(), smallest, largest, sum); break;
    case 8: FeretOfLanes<8>(laneX_.data(), laneY_.data(), n, cos_.data(), sin_.data(), smallest, largest, sum); break;
    case 12: FeretOfLanes<12>(laneX_.data(), laneY_.data(), n, cos_.data(), sin_.data(), smallest, largest, sum); break;
    case 16: FeretOfLanes<16>(laneX_.data(), laneY_.data(), n, cos_.data(), sin_.data(), smallest, largest, sum); break;
    default:
        FeretOfLanes<kLaneVertices>(laneX_.data(), laneY_.data(), n, cos_.data(), sin_.data(), smallest, largest, sum);
        break;
    }
    for (std::size_t b = 0; b < pending_; ++b) {
        waiting_[b]->feretMin = smallest[b];
        waiting_[b]->feretMax = largest[b];
        waiting_[b]->feretMean = sum[b] / static_cast<double>(n);
    }
    pending_ = 0;
}

} // namespace ImagingLibrary::detail
