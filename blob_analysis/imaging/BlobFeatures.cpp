// Blob features: run-based accumulators per feature family and the measurement
// that runs the families the wanted features need.
#include "BlobFeatures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <vector>

#include <opencv2/core.hpp>

#include "BlobHull.h"
#include "BlobSums.h"
#include "GreyRun.h"
#include "ImagingLibrary.h"
#include "PixelPool.h"

namespace ImagingLibrary::detail {
namespace {

constexpr double kPi = 3.14159265358979323846;

/* The features measured on the original images. */
constexpr std::initializer_list<std::int32_t> kOriginalGreyCodes = {
    kBlobSignedContrast, kBlobOriginalMeanPixel, kBlobOriginalMinPixel, kBlobOriginalMaxPixel,
    kBlobOriginalSigmaPixel};

bool Wants(const FeatureSet& set, std::int32_t code) { return set.test(FeatureIndex(code)); }

bool WantsAny(const FeatureSet& set, std::initializer_list<std::int32_t> codes) {
    for (std::int32_t code : codes) {
        if (Wants(set, code)) return true;
    }
    return false;
}

/* The features that follow from a blob's sums, written once for the whole-image measurement and
   for blobs measured one at a time (FeaturesFromSums). */

/* Every pixel has 4 sides; each horizontal contact (area - runs) and each vertical contact
   hides two of them. */
double PerimeterOf(std::int64_t area, std::int64_t runs, std::int64_t verticalContacts) {
    return static_cast<double>(2 * area + 2 * runs - 2 * verticalContacts);
}

double CompactnessOf(double perimeter, std::int64_t area) {
    return perimeter * perimeter / (4.0 * kPi * static_cast<double>(area));
}

/* Euler number of an 8-connected blob = runs - touching run pairs; holes = 1 - Euler. */
double HolesOf(std::int64_t runs, std::int64_t runPairs) { return static_cast<double>(1 - runs + runPairs); }

/* A sum over the pixels divided by their number: centres of gravity and the mean grey value. */
double MeanOf(std::int64_t sum, std::int64_t area) { return static_cast<double>(sum) / static_cast<double>(area); }

double SigmaOf(std::int64_t sum, std::int64_t sumSquared, std::int64_t area) {
    const double m = MeanOf(sum, area);
    const double meanSquare = static_cast<double>(sumSquared) / static_cast<double>(area);
    return std::sqrt(std::max(0.0, meanSquare - m * m));
}

/* One feature family's pass: sees every maximal horizontal run of every blob in raster order. */
class RunAccumulator {
public:
    virtual ~RunAccumulator() = default;
    /* A run of label on row y covering columns x0..x1 (inclusive). */
    virtual void addRun(std::int32_t label, int y, int x0, int x1) = 0;
};

/* Number of runs per label. */
class RunCount final : public RunAccumulator {
public:
    explicit RunCount(std::size_t labels) : runs(labels, 0) {}
    void addRun(std::int32_t label, int, int, int) override { ++runs[label]; }
    std::vector<std::int64_t> runs;
};

/* Sums of the pixel coordinates per label. */
class Moments final : public RunAccumulator {
public:
    explicit Moments(std::size_t labels) : sumX(labels, 0), sumY(labels, 0) {}
    void addRun(std::int32_t label, int y, int x0, int x1) override {
        sumX[label] += RunSumX(x0, x1);
        sumY[label] += RunSumY(y, x0, x1);
    }
    std::vector<std::int64_t> sumX, sumY;
};

/* Per label: vertical contacts (a pixel and the one above it both in the blob) and the pairs of
   runs on consecutive rows that touch in the 8-neighbourhood. Reads the runs of the row above,
   through a cursor that moves along that row as the runs of a row come left to right. */
class RowContacts final : public RunAccumulator {
public:
    RowContacts(const BlobLabels& blobs, bool vertical, bool runPairs)
        : verticalContacts(vertical ? blobs.labelCount() : 0, 0),
          runPairs(runPairs ? blobs.labelCount() : 0, 0), blobs_(blobs) {}
    void addRun(std::int32_t label, int y, int x0, int x1) override {
        if (y == 0) return;
        if (y != row_) end_ = blobs_.runs.data() + blobs_.rowStart[y];
        const BlobRun* end = end_;
        if (y != row_ || x0 < left_) above_ = blobs_.runs.data() + blobs_.rowStart[y - 1];
        row_ = y;
        left_ = x0;
        // A row's runs are ordered by column: skip those that end left of x0 - 1.
        while (above_ != end && above_->x1 < x0 - 1) ++above_;
        std::int64_t contacts = 0;
        std::int64_t pairs = 0;
        for (const BlobRun* a = above_; a != end && a->x0 <= x1 + 1; ++a) {
            if (a->label != label) continue;
            ++pairs; // touches within columns x0 - 1 .. x1 + 1
            contacts += RunOverlap(x0, x1, a->x0, a->x1);
        }
        if (!verticalContacts.empty()) verticalContacts[label] += contacts;
        if (!runPairs.empty()) runPairs[label] += pairs;
    }
    std::vector<std::int64_t> verticalContacts, runPairs;

private:
    const BlobLabels& blobs_;
    const BlobRun* above_ = nullptr; // first run of the row above that may touch the current run
    const BlobRun* end_ = nullptr;   // end of the row above: the first run of the current row
    int row_ = -1;                   // row of the last run seen
    int left_ = 0;                   // its first column
};

/* Grey-value sums and extremes per label. */
class GreyValues final : public RunAccumulator {
public:
    GreyValues(const cv::Mat& grey, std::size_t labels)
        : sum(labels, 0), sumSquared(labels, 0), minimum(labels, 255), maximum(labels, 0),
          grey_(grey) {}
    void addRun(std::int32_t label, int y, int x0, int x1) override {
        AddGreyRun(grey_, y, x0, x1, sum[label], sumSquared[label], minimum[label], maximum[label]);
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
class CornerLevels final : public RunAccumulator {
public:
    using Level = CornerLevel;

    CornerLevels(const BlobLabels& blobs, bool active) : blobs_(blobs) {
        if (!active) return;
        first_.assign(blobs.labelCount() + 1, 0);
        atLine0_.assign(blobs.labelCount(), 0);
        for (std::size_t l = 1; l < blobs.labelCount(); ++l) {
            first_[l + 1] = first_[l] + static_cast<std::size_t>(blobs.box[l].height) + 1;
            atLine0_[l] = static_cast<std::ptrdiff_t>(first_[l]) - blobs.box[l].y;
        }
        levels_.reserve(first_.back());
    }
    void addRun(std::int32_t label, int y, int x0, int x1) override {
        // A label's levels are made empty when its first run comes, while they are about to be
        // used, rather than all at once beforehand; labels come in order of their first runs, and
        // any label up to this one gets its levels here.
        if (static_cast<std::size_t>(label) >= made_) {
            made_ = static_cast<std::size_t>(label) + 1;
            levels_.resize(first_[made_]);
        }
        Level* level = levels_.data() + atLine0_[label] + y;
        for (int k = 0; k < 2; ++k) { // the run's top corners and its bottom corners
            level[k].minX = std::min(level[k].minX, x0);
            level[k].maxX = std::max(level[k].maxX, x1 + 1);
        }
    }
    /* Gives every label its levels, also one that no run reached. */
    void complete() {
        if (!first_.empty()) levels_.resize(first_.back());
    }
    /* The end corners of a label, sorted by y and then x. */
    void endCorners(std::int32_t label, std::vector<cv::Point>& out) const {
        if (out.size() < 2 * (first_[label + 1] - first_[label])) out.resize(2 * (first_[label + 1] - first_[label]));
        cv::Point* corner = out.data();
        int y = blobs_.box[label].y;
        for (std::size_t i = first_[label]; i < first_[label + 1]; ++i, ++y) {
            const Level& level = levels_[i];
            if (level.minX > level.maxX) continue;
            *corner++ = cv::Point(level.minX, y);
            *corner++ = cv::Point(level.maxX, y);
        }
        out.resize(static_cast<std::size_t>(corner - out.data()));
    }

private:
    const BlobLabels& blobs_;
    std::vector<std::size_t> first_; // index of each label's first level; first_[l + 1] ends it
    std::vector<std::ptrdiff_t> atLine0_; // where level 0 of each label would be: first - box top
    std::vector<Level> levels_;      // those of the labels below made_
    std::size_t made_ = 1;
};

/* Column memory of the feature tables let go on this thread, for the next measurement to write
   into: fresh memory has its pages faulted in one at a time, which costs more than writing the
   values. Keeps at most kPooledBytes; with AddressSanitizer nothing, as the pixel pool does. */
class ColumnPool {
public:
    ~ColumnPool() { gone_ = true; }
    /* The thread's pool; null once the thread has destroyed it (tables let go later just free). */
    static ColumnPool* ofThread() {
        if (gone_) return nullptr;
        thread_local ColumnPool pool;
        return &pool;
    }
    /* Keeps the memory of a column, when it fits. */
    void give(std::vector<double>& column) {
        const std::size_t bytes = column.capacity() * sizeof(double);
        if (!kPoolEnabled || bytes == 0 || bytes > kPooledBytes - kept_ || count_ == kPooledColumns) return;
        kept_ += bytes;
        spare_[count_++].swap(column);
    }
    /* Gives column room for n values, from a kept column where one is large enough. */
    void take(std::vector<double>& column, std::size_t n) {
        if (column.capacity() >= n) return;
        for (std::size_t i = 0; i < count_; ++i) {
            if (spare_[i].capacity() < n) continue;
            kept_ -= spare_[i].capacity() * sizeof(double);
            column.swap(spare_[i]);
            spare_[i].swap(spare_[--count_]);
            std::vector<double>().swap(spare_[count_]); // the column's own memory, too small
            return;
        }
    }

private:
    static constexpr std::size_t kPooledBytes = std::size_t{32} << 20;
    static constexpr std::size_t kPooledColumns = 2 * kBlobFeatureCount;
    static thread_local bool gone_;
    std::array<std::vector<double>, kPooledColumns> spare_;
    std::size_t count_ = 0;
    std::size_t kept_ = 0;
};

thread_local bool ColumnPool::gone_ = false;

/* A column of n values (their old values or zeros), in kept memory where there is some. */
void ResizeColumn(std::vector<double>& column, std::size_t n) {
    if (ColumnPool* pool = ColumnPool::ofThread()) pool->take(column, n);
    column.resize(n);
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
        ResizeColumn(column, blobs_.count());
        double* value = column.data();
        for (std::size_t i = 0; i < blobs_.count(); ++i) value[i] = valueOfLabel(blobs_.labelOf[i]);
        table_.measured.set(index);
    }

private:
    const BlobLabels& blobs_;
    FeatureTable& table_;
    const FeatureSet& wanted_;
};

/* What the missing features need. */
struct Families {
    bool runs, moments, vertical, runPairs, hull, grey, original;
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
    f.original = WantsAny(missing, kOriginalGreyCodes);
    return f;
}

/* The accumulators of one measurement; those that no missing feature needs stay empty. */
struct Passes {
    Passes(const BlobLabels& blobs, const cv::Mat& grey, const OriginalImages& originalImages,
           const Families& need)
        : need(need), runs(need.runs ? blobs.labelCount() : 0), moments(need.moments ? blobs.labelCount() : 0),
          contacts(blobs, need.vertical, need.runPairs), corners(blobs, need.hull),
          grey(grey, need.grey ? blobs.labelCount() : 0),
          original(originalImages, need.original ? blobs.labelCount() : 0) {}

    /* Visits the runs once with every accumulator that is needed; none at all when none is.
       The accumulators are called directly (not through the base class), so each inlines. */
    void visit(const BlobLabels& blobs) {
        const bool rowContacts = need.vertical || need.runPairs;
        if (!need.runs && !need.moments && !rowContacts && !need.hull && !need.grey && !need.original) return;
        // Every family of the difference image, the usual list: one loop without the tests.
        if (need.runs && need.moments && need.vertical && need.runPairs && need.hull && need.grey && !need.original) {
            for (const BlobRun& run : blobs.runs) {
                runs.addRun(run.label, run.y, run.x0, run.x1);
                moments.addRun(run.label, run.y, run.x0, run.x1);
                contacts.addRun(run.label, run.y, run.x0, run.x1);
                corners.addRun(run.label, run.y, run.x0, run.x1);
                grey.addRun(run.label, run.y, run.x0, run.x1);
            }
            return;
        }
        for (const BlobRun& run : blobs.runs) {
            if (need.runs) runs.addRun(run.label, run.y, run.x0, run.x1);
            if (need.moments) moments.addRun(run.label, run.y, run.x0, run.x1);
            if (rowContacts) contacts.addRun(run.label, run.y, run.x0, run.x1);
            if (need.hull) corners.addRun(run.label, run.y, run.x0, run.x1);
            if (need.grey) grey.addRun(run.label, run.y, run.x0, run.x1);
            if (need.original) original.addRun(run.label, run.y, run.x0, run.x1);
        }
    }

    double perimeter(const BlobLabels& blobs, std::int32_t l) const {
        return PerimeterOf(blobs.area[l], runs.runs[l], contacts.verticalContacts[l]);
    }

    Families need;
    RunCount runs;
    Moments moments;
    RowContacts contacts;
    CornerLevels corners;
    GreyValues grey;
    OriginalGreyValues original;
};

void PutLabelling(const BlobLabels& blobs, TableWriter& out) {
    out.put(kBlobArea, [&](std::int32_t l) { return static_cast<double>(blobs.area[l]); });
    out.put(kBlobBoxXMin, [&](std::int32_t l) { return static_cast<double>(blobs.box[l].x); });
    out.put(kBlobBoxYMin, [&](std::int32_t l) { return static_cast<double>(blobs.box[l].y); });
    out.put(kBlobBoxXMax, [&](std::int32_t l) { return static_cast<double>(blobs.box[l].br().x - 1); });
    out.put(kBlobBoxYMax, [&](std::int32_t l) { return static_cast<double>(blobs.box[l].br().y - 1); });
}

void PutRunFeatures(const BlobLabels& blobs, const Passes& p, TableWriter& out) {
    if (p.need.runs) {
        out.put(kBlobNumberOfRuns, [&](std::int32_t l) { return static_cast<double>(p.runs.runs[l]); });
        out.put(kBlobNumberOfHoles, [&](std::int32_t l) { return HolesOf(p.runs.runs[l], p.contacts.runPairs[l]); });
    }
    if (p.need.vertical) {
        out.put(kBlobPerimeter, [&](std::int32_t l) { return p.perimeter(blobs, l); });
        out.put(kBlobCompactness, [&](std::int32_t l) { return CompactnessOf(p.perimeter(blobs, l), blobs.area[l]); });
    }
    if (p.need.moments) {
        out.put(kBlobCenterOfGravityX, [&](std::int32_t l) { return MeanOf(p.moments.sumX[l], blobs.area[l]); });
        out.put(kBlobCenterOfGravityY, [&](std::int32_t l) { return MeanOf(p.moments.sumY[l], blobs.area[l]); });
    }
}

void PutHullFeatures(const BlobLabels& blobs, const Passes& p, const FeatureSet& missing, int angles,
                     TableWriter& out) {
    if (!p.need.hull) return;
    const bool feret = WantsAny(missing, {kBlobFeretMinDiameter, kBlobFeretMaxDiameter,
                                          kBlobFeretMeanDiameter, kBlobFeretElongation});
    HullMeter meter(angles, feret);
    std::vector<HullMeasures> hull(blobs.labelCount());
    std::vector<cv::Point> endCorners;
    for (std::size_t l = 1; l < blobs.labelCount(); ++l) {
        p.corners.endCorners(static_cast<std::int32_t>(l), endCorners);
        meter.measure(endCorners.data(), endCorners.size(), hull[l]);
    }
    meter.flush();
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
    auto mean = [&](std::int32_t l) { return MeanOf(g.sum[l], blobs.area[l]); };
    out.put(kBlobSumPixel, [&](std::int32_t l) { return static_cast<double>(g.sum[l]); });
    out.put(kBlobSumPixelSquared, [&](std::int32_t l) { return static_cast<double>(g.sumSquared[l]); });
    out.put(kBlobMinPixel, [&](std::int32_t l) { return static_cast<double>(g.minimum[l]); });
    out.put(kBlobMaxPixel, [&](std::int32_t l) { return static_cast<double>(g.maximum[l]); });
    out.put(kBlobMeanPixel, mean);
    out.put(kBlobSigmaPixel, [&](std::int32_t l) { return SigmaOf(g.sum[l], g.sumSquared[l], blobs.area[l]); });
}

void PutOriginalGrey(const BlobLabels& blobs, const OriginalGreyValues& g, TableWriter& out) {
    auto area = [&](std::int32_t l) { return static_cast<double>(blobs.area[l]); };
    auto mean = [&](std::int32_t l) { return static_cast<double>(g.sum[l]) / area(l); };
    out.put(kBlobSignedContrast, [&](std::int32_t l) { return static_cast<double>(g.contrast2[l]) / (2.0 * area(l)); });
    out.put(kBlobOriginalMeanPixel, mean);
    out.put(kBlobOriginalMinPixel, [&](std::int32_t l) { return static_cast<double>(g.minimum[l]); });
    out.put(kBlobOriginalMaxPixel, [&](std::int32_t l) { return static_cast<double>(g.maximum[l]); });
    out.put(kBlobOriginalSigmaPixel, [&](std::int32_t l) {
        const double m = mean(l);
        const double meanSquare = static_cast<double>(g.sumSquared[l]) / area(l);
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

FeatureTable& FeatureTable::operator=(FeatureTable&& other) noexcept {
    measured = other.measured;
    values.swap(other.values);
    return *this;
}

FeatureTable::~FeatureTable() {
    ColumnPool* pool = ColumnPool::ofThread();
    if (!pool) return;
    for (std::vector<double>& column : values) pool->give(column);
}

const std::vector<double>* FeatureTable::find(std::int32_t code) const {
    const int index = FeatureIndex(code);
    if (index < 0 || !measured.test(index)) return nullptr;
    return &values[index];
}

void MeasureFeatures(const BlobLabels& blobs, const cv::Mat& grey, FeatureSet wanted, int feretAngles,
                     FeatureTable& table) {
    MeasureFeatures(blobs, grey, OriginalImages{}, wanted, feretAngles, table);
}

void MeasureFeatures(const BlobLabels& blobs, const cv::Mat& grey, const OriginalImages& original,
                     FeatureSet wanted, int feretAngles, FeatureTable& table) {
    FeatureSet missing = wanted & ~table.measured;
    if (original.empty()) {
        for (std::int32_t code : kOriginalGreyCodes) missing.reset(FeatureIndex(code));
    }
    if (grey.empty()) {
        for (std::int32_t code : {kBlobSumPixel, kBlobMinPixel, kBlobMaxPixel, kBlobMeanPixel,
                                  kBlobSigmaPixel, kBlobSumPixelSquared}) {
            missing.reset(FeatureIndex(code));
        }
    }
    if (missing.none()) return;
    Passes passes(blobs, grey, original, FamiliesFor(missing));
    passes.visit(blobs);
    passes.corners.complete();
    TableWriter out(blobs, table, missing);
    PutLabelling(blobs, out);
    PutRunFeatures(blobs, passes, out);
    PutHullFeatures(blobs, passes, missing, std::max(1, feretAngles), out);
    if (passes.need.grey) PutGrey(blobs, passes.grey, out);
    if (passes.need.original) PutOriginalGrey(blobs, passes.original, out);
}

} // namespace ImagingLibrary::detail

namespace ImagingLibrary::detail {
namespace {

/* The features FeaturesFromSums gives. */
constexpr std::int32_t kSumFeatureCodes[] = {
    kBlobArea, kBlobPerimeter, kBlobBoxXMin, kBlobBoxYMin, kBlobBoxXMax, kBlobBoxYMax,
    kBlobFeretMinDiameter, kBlobFeretMaxDiameter, kBlobFeretMeanDiameter, kBlobConvexPerimeter,
    kBlobCompactness, kBlobNumberOfHoles, kBlobFeretElongation, kBlobRoughness, kBlobSumPixel,
    kBlobMinPixel, kBlobMaxPixel, kBlobMeanPixel, kBlobSigmaPixel, kBlobCenterOfGravityX,
    kBlobCenterOfGravityY, kBlobSumPixelSquared, kBlobNumberOfRuns,
};

/* The value of one feature of a blob from its sums and its hull measures. */
double FeatureFromSums(std::int32_t code, const BlobSums& b, const HullMeasures& hull) {
    const double perimeter = PerimeterOf(b.area, b.runs, b.verticalContacts);
    switch (code) {
    case kBlobArea: return static_cast<double>(b.area);
    case kBlobPerimeter: return perimeter;
    case kBlobBoxXMin: return static_cast<double>(b.left);
    case kBlobBoxYMin: return static_cast<double>(b.top);
    case kBlobBoxXMax: return static_cast<double>(b.right);
    case kBlobBoxYMax: return static_cast<double>(b.bottom);
    case kBlobFeretMinDiameter: return hull.feretMin;
    case kBlobFeretMaxDiameter: return hull.feretMax;
    case kBlobFeretMeanDiameter: return hull.feretMean;
    case kBlobConvexPerimeter: return hull.perimeter;
    case kBlobCompactness: return CompactnessOf(perimeter, b.area);
    case kBlobNumberOfHoles: return HolesOf(b.runs, b.runPairs);
    case kBlobFeretElongation: return hull.feretMax / hull.feretMin;
    case kBlobRoughness: return perimeter / hull.perimeter;
    case kBlobSumPixel: return static_cast<double>(b.greySum);
    case kBlobMinPixel: return static_cast<double>(b.greyMin);
    case kBlobMaxPixel: return static_cast<double>(b.greyMax);
    case kBlobMeanPixel: return MeanOf(b.greySum, b.area);
    case kBlobSigmaPixel: return SigmaOf(b.greySum, b.greySumSquared, b.area);
    case kBlobCenterOfGravityX: return MeanOf(b.sumX, b.area);
    case kBlobCenterOfGravityY: return MeanOf(b.sumY, b.area);
    case kBlobSumPixelSquared: return static_cast<double>(b.greySumSquared);
    case kBlobNumberOfRuns: return static_cast<double>(b.runs);
    default: return 0.0;
    }
}

} // namespace

FeatureSet FeaturesFromSumsGives() {
    FeatureSet given;
    for (std::int32_t code : kSumFeatureCodes) given.set(FeatureIndex(code));
    return given;
}

void FeaturesFromSums(const std::vector<BlobSums>& blobs, FeatureSet wanted, int feretAngles,
                      std::vector<double>& values) {
    wanted &= FeaturesFromSumsGives();
    values.assign(blobs.size() * kBlobFeatureCount, 0.0);
    std::vector<HullMeasures> hull(blobs.size());
    const bool feret = WantsAny(wanted, {kBlobFeretMinDiameter, kBlobFeretMaxDiameter, kBlobFeretMeanDiameter,
                                         kBlobFeretElongation});
    if (WantsAny(wanted, {kBlobConvexPerimeter, kBlobFeretMinDiameter, kBlobFeretMaxDiameter,
                          kBlobFeretMeanDiameter, kBlobFeretElongation, kBlobRoughness})) {
        HullMeter meter(std::max(1, feretAngles), feret);
        for (std::size_t i = 0; i < blobs.size(); ++i) {
            meter.measure(blobs[i].endCorners.data(), blobs[i].endCorners.size(), hull[i]);
        }
        meter.flush();
    }
    for (std::size_t i = 0; i < blobs.size(); ++i) {
        for (std::int32_t code : kSumFeatureCodes) {
            const int index = FeatureIndex(code);
            if (wanted.test(index)) values[i * kBlobFeatureCount + index] = FeatureFromSums(code, blobs[i], hull[i]);
        }
    }
}

} // namespace ImagingLibrary::detail
