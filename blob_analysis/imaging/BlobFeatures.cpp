// Blob features: run-based accumulators per feature family and the measurement
// that runs the families the wanted features need.
#include "BlobFeatures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <vector>

#include <opencv2/core.hpp>

#include "ImagingLibrary.h"

namespace ImagingLibrary::detail {
namespace {

constexpr double kPi = 3.14159265358979323846;

bool Wants(const FeatureSet& set, std::int32_t code) { return set.test(FeatureIndex(code)); }

bool WantsAny(const FeatureSet& set, std::initializer_list<std::int32_t> codes) {
    for (std::int32_t code : codes) {
        if (Wants(set, code)) return true;
    }
    return false;
}

/* One feature family's pass: sees every maximal horizontal run of every blob in raster order. */
class RunAccumulator {
public:
    virtual ~RunAccumulator() = default;
    /* A run of label on row y covering columns x0..x1 (inclusive). */
    virtual void addRun(std::int32_t label, int y, int x0, int x1) = 0;
};

/* Number of runs per label. */
class RunCount : public RunAccumulator {
public:
    explicit RunCount(std::size_t labels) : runs(labels, 0) {}
    void addRun(std::int32_t label, int, int, int) override { ++runs[label]; }
    std::vector<std::int64_t> runs;
};

/* Sums of the pixel coordinates per label. */
class Moments : public RunAccumulator {
public:
    explicit Moments(std::size_t labels) : sumX(labels, 0), sumY(labels, 0) {}
    void addRun(std::int32_t label, int y, int x0, int x1) override {
        const std::int64_t length = x1 - x0 + 1;
        sumX[label] += (static_cast<std::int64_t>(x0) + x1) * length / 2;
        sumY[label] += static_cast<std::int64_t>(y) * length;
    }
    std::vector<std::int64_t> sumX, sumY;
};

/* Per label: vertical contacts (a pixel and the one above it both in the blob) and the pairs of
   runs on consecutive rows that touch in the 8-neighbourhood. Reads the runs of the row above. */
class RowContacts : public RunAccumulator {
public:
    RowContacts(const BlobLabels& blobs, bool vertical, bool runPairs)
        : verticalContacts(vertical ? blobs.labelCount() : 0, 0),
          runPairs(runPairs ? blobs.labelCount() : 0, 0), blobs_(blobs) {}
    void addRun(std::int32_t label, int y, int x0, int x1) override {
        if (y == 0) return;
        const BlobRun* row = blobs_.runs.data();
        const BlobRun* end = row + blobs_.rowStart[y];
        // A row's runs are ordered by column: skip those that end left of x0 - 1.
        const BlobRun* above = std::lower_bound(row + blobs_.rowStart[y - 1], end, x0 - 1,
                                                [](const BlobRun& r, int x) { return r.x1 < x; });
        std::int64_t contacts = 0;
        std::int64_t pairs = 0;
        for (; above != end && above->x0 <= x1 + 1; ++above) {
            if (above->label != label) continue;
            ++pairs; // touches within columns x0 - 1 .. x1 + 1
            contacts += std::max(0, std::min(x1, above->x1) - std::max(x0, above->x0) + 1);
        }
        if (!verticalContacts.empty()) verticalContacts[label] += contacts;
        if (!runPairs.empty()) runPairs[label] += pairs;
    }
    std::vector<std::int64_t> verticalContacts, runPairs;

private:
    const BlobLabels& blobs_;
};

/* Grey-value sums and extremes per label. */
class GreyValues : public RunAccumulator {
public:
    GreyValues(const cv::Mat& grey, std::size_t labels)
        : sum(labels, 0), sumSquared(labels, 0), minimum(labels, 255), maximum(labels, 0),
          grey_(grey) {}
    void addRun(std::int32_t label, int y, int x0, int x1) override {
        const int covered = y < grey_.rows ? std::min(x1, grey_.cols - 1) : x0 - 1;
        if (covered < x1) minimum[label] = 0; // pixels outside the grey image count as 0
        if (covered < x0) return;
        const std::uint8_t* row = grey_.ptr<std::uint8_t>(y);
        std::int64_t s = 0;
        std::int64_t s2 = 0;
        int lo = minimum[label];
        int hi = maximum[label];
        for (int x = x0; x <= covered; ++x) {
            const int v = row[x];
            s += v;
            s2 += v * v;
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        sum[label] += s;
        sumSquared[label] += s2;
        minimum[label] = lo;
        maximum[label] = hi;
    }
    std::vector<std::int64_t> sum, sumSquared;
    std::vector<int> minimum, maximum;

private:
    const cv::Mat& grey_;
};

/* Per label and per corner row y (the box's rows and the one below them): the smallest and
   the largest x of the pixel-square corners on the line y. The convex hull of these end points
   is the hull of the blob, since every other corner lies between two of them. An 8-connected
   blob has pixels on every row of its box, so every level is filled. */
class CornerLevels : public RunAccumulator {
public:
    struct Level {
        int minX = std::numeric_limits<int>::max();
        int maxX = std::numeric_limits<int>::min();
    };

    CornerLevels(const BlobLabels& blobs, bool active) : blobs_(blobs) {
        if (!active) return;
        first_.assign(blobs.labelCount() + 1, 0);
        for (std::size_t l = 1; l < blobs.labelCount(); ++l) {
            first_[l + 1] = first_[l] + static_cast<std::size_t>(blobs.box[l].height) + 1;
        }
        levels_.resize(first_.back());
    }
    void addRun(std::int32_t label, int y, int x0, int x1) override {
        Level* level = &levels_[first_[label] + static_cast<std::size_t>(y - blobs_.box[label].y)];
        for (int k = 0; k < 2; ++k) { // the run's top corners and its bottom corners
            level[k].minX = std::min(level[k].minX, x0);
            level[k].maxX = std::max(level[k].maxX, x1 + 1);
        }
    }
    /* The end corners of a label, sorted by y and then x. */
    void endCorners(std::int32_t label, std::vector<cv::Point>& out) const {
        out.clear();
        const int top = blobs_.box[label].y;
        for (std::size_t i = first_[label]; i < first_[label + 1]; ++i) {
            const Level& level = levels_[i];
            if (level.minX > level.maxX) continue;
            const int y = top + static_cast<int>(i - first_[label]);
            out.emplace_back(level.minX, y);
            out.emplace_back(level.maxX, y);
        }
    }

private:
    const BlobLabels& blobs_;
    std::vector<std::size_t> first_; // index of each label's first level; first_[l + 1] ends it
    std::vector<Level> levels_;
};

/* Twice the signed area of the triangle o, a, b: positive when o -> a -> b turns left. */
std::int64_t Cross(const cv::Point& o, const cv::Point& a, const cv::Point& b) {
    return static_cast<std::int64_t>(a.x - o.x) * (b.y - o.y) - static_cast<std::int64_t>(a.y - o.y) * (b.x - o.x);
}

/* Convex hull of points sorted by y and then x (monotone chain), without collinear vertices. */
void ConvexHullOfSorted(const std::vector<cv::Point>& points, std::vector<cv::Point>& hull) {
    hull.assign(2 * points.size(), cv::Point());
    std::size_t k = 0;
    for (const cv::Point& p : points) {
        while (k >= 2 && Cross(hull[k - 2], hull[k - 1], p) <= 0) --k;
        hull[k++] = p;
    }
    const std::size_t lowerEnd = k + 1;
    for (std::size_t i = points.size() - 1; i-- > 0;) {
        while (k >= lowerEnd && Cross(hull[k - 2], hull[k - 1], points[i]) <= 0) --k;
        hull[k++] = points[i];
    }
    hull.resize(k > 1 ? k - 1 : k); // the last vertex repeats the first
}

/* Calls every accumulator for every run of every blob, in raster order. */
void VisitRuns(const BlobLabels& blobs, const std::vector<RunAccumulator*>& accumulators) {
    for (const BlobRun& run : blobs.runs) {
        for (RunAccumulator* a : accumulators) a->addRun(run.label, run.y, run.x0, run.x1);
    }
}

/* Hull measures of one blob. */
struct HullMeasures {
    double perimeter = 0.0;
    double feretMin = 0.0;
    double feretMax = 0.0;
    double feretMean = 0.0;
};

/* Unit directions (cos theta, sin theta) for theta = k * 180 degrees / angles, k = 0..angles-1. */
std::vector<cv::Point2d> FeretDirections(int angles) {
    std::vector<cv::Point2d> directions(static_cast<std::size_t>(angles));
    for (int k = 0; k < angles; ++k) {
        const double theta = k * kPi / angles;
        directions[k] = {std::cos(theta), std::sin(theta)};
    }
    return directions;
}

double PolygonPerimeter(const std::vector<cv::Point>& polygon) {
    double perimeter = 0.0;
    for (std::size_t i = 0; i < polygon.size(); ++i) {
        const cv::Point d = polygon[(i + 1) % polygon.size()] - polygon[i];
        perimeter += std::sqrt(static_cast<double>(d.x) * d.x + static_cast<double>(d.y) * d.y);
    }
    return perimeter;
}

/* The Feret diameters: the extent of the hull's vertices projected on each direction. */
void MeasureFeret(const std::vector<cv::Point>& hull, const std::vector<cv::Point2d>& directions,
                  HullMeasures& m) {
    m.feretMin = std::numeric_limits<double>::infinity();
    double sum = 0.0;
    for (const cv::Point2d& d : directions) {
        double lo = std::numeric_limits<double>::infinity();
        double hi = -lo;
        for (const cv::Point& p : hull) {
            const double projection = p.x * d.x + p.y * d.y;
            lo = std::min(lo, projection);
            hi = std::max(hi, projection);
        }
        const double extent = hi - lo;
        m.feretMin = std::min(m.feretMin, extent);
        m.feretMax = std::max(m.feretMax, extent);
        sum += extent;
    }
    m.feretMean = sum / static_cast<double>(directions.size());
}

/* Measures of the hull of a blob's end corners; scratch buffers are reused across blobs. */
HullMeasures MeasureHull(const std::vector<cv::Point>& corners, const std::vector<cv::Point2d>& directions,
                         bool feret, std::vector<cv::Point>& hull) {
    HullMeasures m;
    if (corners.empty()) return m;
    ConvexHullOfSorted(corners, hull);
    m.perimeter = PolygonPerimeter(hull);
    if (feret) MeasureFeret(hull, directions, m);
    return m;
}

/* Writes a per-label quantity into a feature column in blob order. */
class TableWriter {
public:
    TableWriter(const BlobLabels& blobs, FeatureTable& table, const FeatureSet& wanted)
        : blobs_(blobs), table_(table), wanted_(wanted) {}
    template <class PerLabel>
    void put(std::int32_t code, PerLabel valueOfLabel) {
        const int index = FeatureIndex(code);
        if (!wanted_.test(index)) return;
        std::vector<double>& column = table_.values[index];
        column.resize(blobs_.count());
        for (std::size_t i = 0; i < blobs_.count(); ++i) column[i] = valueOfLabel(blobs_.labelOf[i]);
        table_.measured.set(index);
    }

private:
    const BlobLabels& blobs_;
    FeatureTable& table_;
    const FeatureSet& wanted_;
};

/* What the missing features need. */
struct Families {
    bool runs, moments, vertical, runPairs, hull, grey;
};

Families FamiliesFor(const FeatureSet& missing) {
    Families f{};
    f.vertical = WantsAny(missing, {kBlobPerimeter, kBlobCompactness, kBlobRoughness});
    f.runPairs = Wants(missing, kBlobNumberOfHoles);
    f.runs = f.vertical || f.runPairs || Wants(missing, kBlobNumberOfRuns);
    f.moments = WantsAny(missing, {kBlobCenterOfGravityX, kBlobCenterOfGravityY});
    f.hull = WantsAny(missing, {kBlobConvexPerimeter, kBlobFeretMinDiameter, kBlobFeretMaxDiameter,
                                kBlobFeretMeanDiameter, kBlobFeretElongation, kBlobRoughness});
    f.grey = WantsAny(missing, {kBlobSumPixel, kBlobMinPixel, kBlobMaxPixel, kBlobMeanPixel,
                                kBlobSigmaPixel, kBlobSumPixelSquared});
    return f;
}

/* The accumulators of one measurement; those that no missing feature needs stay empty. */
struct Passes {
    Passes(const BlobLabels& blobs, const cv::Mat& grey, const Families& need)
        : need(need), runs(need.runs ? blobs.labelCount() : 0), moments(need.moments ? blobs.labelCount() : 0),
          contacts(blobs, need.vertical, need.runPairs), corners(blobs, need.hull),
          grey(grey, need.grey ? blobs.labelCount() : 0) {}

    /* Visits the runs once with every accumulator that is needed; none at all when none is. */
    void visit(const BlobLabels& blobs) {
        std::vector<RunAccumulator*> active;
        if (need.runs) active.push_back(&runs);
        if (need.moments) active.push_back(&moments);
        if (need.vertical || need.runPairs) active.push_back(&contacts);
        if (need.hull) active.push_back(&corners);
        if (need.grey) active.push_back(&grey);
        if (!active.empty()) VisitRuns(blobs, active);
    }

    /* Every pixel has 4 sides; each horizontal contact (area - runs) and each vertical contact
       hides two of them. */
    double perimeter(const BlobLabels& blobs, std::int32_t l) const {
        return static_cast<double>(2 * blobs.area[l] + 2 * runs.runs[l] - 2 * contacts.verticalContacts[l]);
    }

    Families need;
    RunCount runs;
    Moments moments;
    RowContacts contacts;
    CornerLevels corners;
    GreyValues grey;
};

void PutLabelling(const BlobLabels& blobs, TableWriter& out) {
    out.put(kBlobArea, [&](std::int32_t l) { return static_cast<double>(blobs.area[l]); });
    out.put(kBlobBoxXMin, [&](std::int32_t l) { return static_cast<double>(blobs.box[l].x); });
    out.put(kBlobBoxYMin, [&](std::int32_t l) { return static_cast<double>(blobs.box[l].y); });
    out.put(kBlobBoxXMax, [&](std::int32_t l) { return static_cast<double>(blobs.box[l].br().x - 1); });
    out.put(kBlobBoxYMax, [&](std::int32_t l) { return static_cast<double>(blobs.box[l].br().y - 1); });
}

void PutRunFeatures(const BlobLabels& blobs, const Passes& p, TableWriter& out) {
    auto area = [&](std::int32_t l) { return static_cast<double>(blobs.area[l]); };
    if (p.need.runs) {
        out.put(kBlobNumberOfRuns, [&](std::int32_t l) { return static_cast<double>(p.runs.runs[l]); });
        // Euler number of an 8-connected blob = runs - touching run pairs; holes = 1 - Euler.
        out.put(kBlobNumberOfHoles,
                [&](std::int32_t l) { return static_cast<double>(1 - p.runs.runs[l] + p.contacts.runPairs[l]); });
    }
    if (p.need.vertical) {
        out.put(kBlobPerimeter, [&](std::int32_t l) { return p.perimeter(blobs, l); });
        out.put(kBlobCompactness, [&](std::int32_t l) {
            const double perimeter = p.perimeter(blobs, l);
            return perimeter * perimeter / (4.0 * kPi * area(l));
        });
    }
    if (p.need.moments) {
        out.put(kBlobCenterOfGravityX, [&](std::int32_t l) { return static_cast<double>(p.moments.sumX[l]) / area(l); });
        out.put(kBlobCenterOfGravityY, [&](std::int32_t l) { return static_cast<double>(p.moments.sumY[l]) / area(l); });
    }
}

void PutHullFeatures(const BlobLabels& blobs, const Passes& p, const FeatureSet& missing, int angles,
                     TableWriter& out) {
    if (!p.need.hull) return;
    const bool feret = WantsAny(missing, {kBlobFeretMinDiameter, kBlobFeretMaxDiameter,
                                          kBlobFeretMeanDiameter, kBlobFeretElongation});
    const std::vector<cv::Point2d> directions = FeretDirections(feret ? angles : 0);
    std::vector<HullMeasures> hull(blobs.labelCount());
    std::vector<cv::Point> endCorners;
    std::vector<cv::Point> vertices;
    for (std::size_t l = 1; l < blobs.labelCount(); ++l) {
        p.corners.endCorners(static_cast<std::int32_t>(l), endCorners);
        hull[l] = MeasureHull(endCorners, directions, feret, vertices);
    }
    out.put(kBlobConvexPerimeter, [&](std::int32_t l) { return hull[l].perimeter; });
    out.put(kBlobFeretMinDiameter, [&](std::int32_t l) { return hull[l].feretMin; });
    out.put(kBlobFeretMaxDiameter, [&](std::int32_t l) { return hull[l].feretMax; });
    out.put(kBlobFeretMeanDiameter, [&](std::int32_t l) { return hull[l].feretMean; });
    out.put(kBlobFeretElongation, [&](std::int32_t l) { return hull[l].feretMax / hull[l].feretMin; });
    if (p.need.vertical) {
        out.put(kBlobRoughness, [&](std::int32_t l) { return p.perimeter(blobs, l) / hull[l].perimeter; });
    }
}

void PutGrey(const BlobLabels& blobs, const GreyValues& g, TableWriter& out) {
    auto mean = [&](std::int32_t l) { return static_cast<double>(g.sum[l]) / static_cast<double>(blobs.area[l]); };
    out.put(kBlobSumPixel, [&](std::int32_t l) { return static_cast<double>(g.sum[l]); });
    out.put(kBlobSumPixelSquared, [&](std::int32_t l) { return static_cast<double>(g.sumSquared[l]); });
    out.put(kBlobMinPixel, [&](std::int32_t l) { return static_cast<double>(g.minimum[l]); });
    out.put(kBlobMaxPixel, [&](std::int32_t l) { return static_cast<double>(g.maximum[l]); });
    out.put(kBlobMeanPixel, mean);
    out.put(kBlobSigmaPixel, [&](std::int32_t l) {
        const double m = mean(l);
        const double meanSquare = static_cast<double>(g.sumSquared[l]) / static_cast<double>(blobs.area[l]);
        return std::sqrt(std::max(0.0, meanSquare - m * m));
    });
}

} // namespace

int FeatureIndex(std::int32_t code) {
    for (std::size_t i = 0; i < kBlobFeatureCount; ++i) {
        if (kFeatureCodes[i] == code) return static_cast<int>(i);
    }
    return -1;
}

const std::vector<double>* FeatureTable::find(std::int32_t code) const {
    const int index = FeatureIndex(code);
    if (index < 0 || !measured.test(index)) return nullptr;
    return &values[index];
}

void MeasureFeatures(const BlobLabels& blobs, const cv::Mat& grey, FeatureSet wanted, int feretAngles,
                     FeatureTable& table) {
    FeatureSet missing = wanted & ~table.measured;
    if (grey.empty()) {
        for (std::int32_t code : {kBlobSumPixel, kBlobMinPixel, kBlobMaxPixel, kBlobMeanPixel,
                                  kBlobSigmaPixel, kBlobSumPixelSquared}) {
            missing.reset(FeatureIndex(code));
        }
    }
    if (missing.none()) return;
    Passes passes(blobs, grey, FamiliesFor(missing));
    passes.visit(blobs);
    TableWriter out(blobs, table, missing);
    PutLabelling(blobs, out);
    PutRunFeatures(blobs, passes, out);
    PutHullFeatures(blobs, passes, missing, std::max(1, feretAngles), out);
    if (passes.need.grey) PutGrey(blobs, passes.grey, out);
}

} // namespace ImagingLibrary::detail
