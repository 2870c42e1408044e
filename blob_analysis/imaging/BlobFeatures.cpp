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
#include <memory>
#include <utility>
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

/* The features FeaturesFromSums gives: every feature but those of the original images. */
constexpr std::int32_t kSumFeatureCodes[] = {
    kBlobArea, kBlobPerimeter, kBlobBoxXMin, kBlobBoxYMin, kBlobBoxXMax, kBlobBoxYMax,
    kBlobFeretMinDiameter, kBlobFeretMaxDiameter, kBlobFeretMeanDiameter, kBlobConvexPerimeter,
    kBlobCompactness, kBlobNumberOfHoles, kBlobFeretElongation, kBlobRoughness, kBlobSumPixel,
    kBlobMinPixel, kBlobMaxPixel, kBlobMeanPixel, kBlobSigmaPixel, kBlobCenterOfGravityX,
    kBlobCenterOfGravityY, kBlobSumPixelSquared, kBlobNumberOfRuns,
};

/* The value of one feature of a blob from its sums and its hull measures. */
inline double FeatureFromSums(std::int32_t code, const BlobSums& b, const HullMeasures& hull) {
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

bool WantsFeret(const FeatureSet& set) {
    return WantsAny(set, {kBlobFeretMinDiameter, kBlobFeretMaxDiameter, kBlobFeretMeanDiameter, kBlobFeretElongation});
}

/* What the missing features need beyond the labelling's area and box. */
struct Families {
    bool runs, moments, vertical, runPairs, hull, grey;

    bool any() const { return runs || moments || vertical || runPairs || hull || grey; }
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

/* What the labelling itself gives of label l's sums: its area and box. */
void LabellingSums(const BlobLabels& blobs, std::size_t l, BlobSums& b) {
    const cv::Rect& box = blobs.box[l];
    b.area = blobs.area[l];
    b.left = box.x;
    b.right = box.x + box.width - 1;
    b.top = box.y;
    b.bottom = box.y + box.height - 1;
}

/* The sums of one label's runs that the run pass gathers; area and box come from the labelling.
   Counts fit 32 bits, as an image holds at most 2^30 pixels (PixelLimit.h); one slot is one
   cache line. */
struct LabelSums {
    std::int64_t sumX;
    std::int64_t sumY;
    std::int64_t greySum;
    std::int64_t greySumSquared;
    std::int64_t levelAtLine0; // where the corner level of line 0 would be: first level - box top
    std::int32_t runs;
    std::int32_t verticalContacts;
    std::int32_t runPairs;
    std::int32_t greyMin;
    std::int32_t greyMax;
};

/* The most labels whose sums a thread keeps memory for between measurements (32 MiB), and the
   most corner levels (16 MiB). */
constexpr std::size_t kKeptLabelSums = (std::size_t{32} << 20) / sizeof(LabelSums);
constexpr std::size_t kKeptLevels = (std::size_t{16} << 20) / sizeof(CornerLevel);

/* One pass over the runs in raster order that sums, per label, what the missing features need.
   A label's sums lie together (one slot per label, in memory this thread's last pass used), and
   are set up when the label's first run comes, as labels come in order of their first runs.

   For the hull: per label and per corner line y (the box's rows and the line below them), the
   smallest and the largest x of the pixel-square corners on the line y. The convex hull of these
   end points is the hull of the blob, since every other corner lies between two of them. An
   8-connected blob has pixels on every row of its box, so every level is filled. A label's
   levels follow those of the labels before it. */
class RunPass {
public:
    RunPass(const BlobLabels& blobs, const cv::Mat& grey, const Families& need)
        : blobs_(blobs), grey_(grey), need_(need), sums_(ThreadSums()), levels_(ThreadLevels()) {
        if (sums_.size() < blobs.labelCount()) sums_.resize(blobs.labelCount());
        // A label has at most one more level than rows, and a row of it holds a run. Levels are
        // made when their label comes (setUp), so the memory only grows here.
        if (need.hull && levels_.size() < blobs.runs.size() + blobs.labelCount()) {
            levels_.resize(blobs.runs.size() + blobs.labelCount());
        }
    }
    ~RunPass() {
        if (sums_.capacity() > kKeptLabelSums) std::vector<LabelSums>().swap(sums_);
        if (levels_.capacity() > kKeptLevels) std::vector<CornerLevel>().swap(levels_);
    }
    RunPass(const RunPass&) = delete;
    RunPass& operator=(const RunPass&) = delete;

    void run() {
        LabelSums* sums = sums_.data();
        const bool rowContacts = need_.vertical || need_.runPairs;
        const BlobRun* const runs = blobs_.runs.data();
        for (const BlobRun& run : blobs_.runs) {
            const auto label = static_cast<std::size_t>(run.label);
            while (made_ <= label) setUp(made_++);
            LabelSums& s = sums[label];
            const int y = run.y;
            const int x0 = run.x0;
            const int x1 = run.x1;
            ++s.runs;
            if (need_.moments) {
                s.sumX += RunSumX(x0, x1);
                s.sumY += RunSumY(y, x0, x1);
            }
            if (rowContacts && y > 0) {
                // The runs of the row above that touch this one (columns x0 - 1 to x1 + 1) and
                // are the same blob's. A row's runs are ordered by column, and so are the runs
                // of the row above: a cursor moves along it as the runs of a row come.
                if (y != row_) {
                    end_ = runs + blobs_.rowStart[static_cast<std::size_t>(y)];
                    above_ = runs + blobs_.rowStart[static_cast<std::size_t>(y) - 1];
                    row_ = y;
                }
                while (above_ != end_ && above_->x1 < x0 - 1) ++above_;
                for (const BlobRun* a = above_; a != end_ && a->x0 <= x1 + 1; ++a) {
                    if (a->label != run.label) continue;
                    ++s.runPairs;
                    s.verticalContacts += static_cast<std::int32_t>(RunOverlap(x0, x1, a->x0, a->x1));
                }
            }
            if (need_.hull) {
                CornerLevel* level = levels_.data() + s.levelAtLine0 + y;
                for (int k = 0; k < 2; ++k) { // the run's top corners and its bottom corners
                    level[k].minX = std::min(level[k].minX, x0);
                    level[k].maxX = std::max(level[k].maxX, x1 + 1);
                }
            }
            if (need_.grey) {
                int greyMin = s.greyMin, greyMax = s.greyMax;
                AddGreyRun(grey_, y, x0, x1, s.greySum, s.greySumSquared, greyMin, greyMax);
                s.greyMin = greyMin;
                s.greyMax = greyMax;
            }
        }
        while (made_ < blobs_.labelCount()) setUp(made_++);
    }

    /* The sums of label l as the features take them. */
    void sumsOf(std::size_t l, BlobSums& b) const {
        const LabelSums& s = sums_[l];
        LabellingSums(blobs_, l, b);
        b.runs = s.runs;
        b.verticalContacts = s.verticalContacts;
        b.runPairs = s.runPairs;
        b.sumX = s.sumX;
        b.sumY = s.sumY;
        b.greySum = s.greySum;
        b.greySumSquared = s.greySumSquared;
        b.greyMin = s.greyMin;
        b.greyMax = s.greyMax;
    }

    /* The end corners of label l, sorted by y and then x, into out (which keeps its size from
       blob to blob); returns their number. */
    std::size_t endCorners(std::size_t l, std::vector<cv::Point>& out) const {
        const cv::Rect& box = blobs_.box[l];
        const std::size_t lines = static_cast<std::size_t>(box.height) + 1;
        if (out.size() < 2 * lines) out.resize(2 * lines);
        cv::Point* corner = out.data();
        const CornerLevel* level = levels_.data() + sums_[l].levelAtLine0 + box.y;
        for (std::size_t i = 0; i < lines; ++i) {
            if (level[i].minX > level[i].maxX) continue;
            *corner++ = cv::Point(level[i].minX, box.y + static_cast<int>(i));
            *corner++ = cv::Point(level[i].maxX, box.y + static_cast<int>(i));
        }
        return static_cast<std::size_t>(corner - out.data());
    }

private:
    static std::vector<LabelSums>& ThreadSums() {
        thread_local std::vector<LabelSums> sums;
        return sums;
    }
    static std::vector<CornerLevel>& ThreadLevels() {
        thread_local std::vector<CornerLevel> levels;
        return levels;
    }

    /* Label l's sums start from nothing, and its levels (with the hull) follow the last ones. */
    void setUp(std::size_t l) {
        LabelSums& s = sums_[l];
        s = LabelSums{0, 0, 0, 0, 0, 0, 0, 0, 255, 0};
        if (!need_.hull) return;
        const cv::Rect& box = blobs_.box[l];
        s.levelAtLine0 = static_cast<std::int64_t>(levelsMade_) - box.y;
        const std::size_t lines = static_cast<std::size_t>(box.height) + 1;
        if (levelsMade_ + lines > levels_.size()) levels_.resize(levelsMade_ + lines); // never for 8-connected blobs
        std::fill(levels_.begin() + static_cast<std::ptrdiff_t>(levelsMade_),
                  levels_.begin() + static_cast<std::ptrdiff_t>(levelsMade_ + lines), CornerLevel());
        levelsMade_ += lines;
    }

    const BlobLabels& blobs_;
    const cv::Mat& grey_;
    Families need_;
    std::vector<LabelSums>& sums_;
    std::vector<CornerLevel>& levels_;
    std::size_t made_ = 1;           // labels below this one are set up (label 0 is none)
    std::size_t levelsMade_ = 0;     // corner levels of the labels set up
    const BlobRun* above_ = nullptr; // first run of the row above that may touch the current run
    const BlobRun* end_ = nullptr;   // end of the row above: the first run of the current row
    int row_ = -1;                   // row of the last run seen
};

/* Blobs measured together: the Feret diameters of small hulls are computed several at a time,
   so a group's features are written once its hulls are all measured. */
constexpr std::size_t kGroup = 64;
/* Blobs whose hulls are measured before their Feret diameters are asked for: blobs of one shape
   are measured kLanes at a time, and a window holds many of each. */
constexpr std::size_t kHullWindow = 4096;

/* Every feature FeatureFromSums gives, in kSumFeatureCodes order, with the codes known as the
   function is compiled: the switch folds away and the shared terms are computed once. */
template <std::size_t... I>
void AllFeaturesFromSums(const BlobSums& b, const HullMeasures& hull, double* values, std::index_sequence<I...>) {
    ((values[I] = FeatureFromSums(kSumFeatureCodes[I], b, hull)), ...);
}

constexpr std::size_t kSumFeatureCount = std::size(kSumFeatureCodes);

/* The columns of a table that a measurement writes, in kSumFeatureCodes order: null for a
   feature not wanted. */
struct SumColumns {
    double* column[kSumFeatureCount] = {};
    bool all = false; // every one of them wanted
};

/* Writes the features of the n blobs from blob first on into their rows of the columns. The
   values are gathered a group at a time (column c of the group from staged + c * stride) and then
   copied column by column, so that each column is written in long stretches. */
void PutGroup(const BlobSums* sums, const HullMeasures* hull, std::size_t first, std::size_t n,
              const SumColumns& out, double* staged, std::size_t stride) {
    if (out.all) {
        // The usual list: every feature of each blob at once.
        for (std::size_t j = 0; j < n; ++j) {
            double values[kSumFeatureCount];
            AllFeaturesFromSums(sums[j], hull[j], values, std::make_index_sequence<kSumFeatureCount>());
            for (std::size_t c = 0; c < kSumFeatureCount; ++c) staged[c * stride + j] = values[c];
        }
    } else {
        for (std::size_t c = 0; c < kSumFeatureCount; ++c) {
            if (!out.column[c]) continue;
            for (std::size_t j = 0; j < n; ++j) staged[c * stride + j] = FeatureFromSums(kSumFeatureCodes[c], sums[j], hull[j]);
        }
    }
    for (std::size_t c = 0; c < kSumFeatureCount; ++c) {
        if (out.column[c]) std::copy(staged + c * stride, staged + c * stride + n, out.column[c] + first);
    }
}

/* The wanted features of the sums: one walk over each blob's runs, in blob order. */
void MeasureFromRuns(const BlobLabels& blobs, const cv::Mat& grey, const FeatureSet& wanted, int angles,
                     FeatureTable& table) {
    const FeatureSet missing = wanted & FeaturesFromSumsGives();
    if (missing.none()) return;
    SumColumns out;
    out.all = missing == FeaturesFromSumsGives();
    for (std::size_t c = 0; c < kSumFeatureCount; ++c) {
        const int index = FeatureIndex(kSumFeatureCodes[c]);
        if (!missing.test(index)) continue;
        ResizeColumn(table.values[index], blobs.count());
        out.column[c] = table.values[index].data();
    }
    const Families need = FamiliesFor(missing);
    std::unique_ptr<RunPass> pass;
    if (need.any()) {
        pass = std::make_unique<RunPass>(blobs, grey, need);
        pass->run();
    } // else the labelling's area and box alone: no run is visited
    HullMeter meter(angles, WantsFeret(missing));
    // Sized for the blobs there are: an image of a few blobs sets up no whole group or window.
    const std::size_t group = std::min(kGroup, std::max<std::size_t>(1, blobs.count()));
    std::vector<BlobSums> sums(group);
    std::vector<HullMeasures> hull(need.hull ? std::min(kHullWindow, std::max<std::size_t>(1, blobs.count())) : group);
    std::vector<double> staged(kSumFeatureCount * group);
    std::vector<cv::Point> endCorners;
    // Label l is blob l - 1: windows and groups of blobs are those of labels.
    for (std::size_t window = 1; window < blobs.labelCount(); window += hull.size()) {
        const std::size_t inWindow = std::min(hull.size(), blobs.labelCount() - window);
        std::fill(hull.begin(), hull.begin() + static_cast<std::ptrdiff_t>(inWindow), HullMeasures());
        if (need.hull) {
            for (std::size_t j = 0; j < inWindow; ++j) {
                const std::size_t corners = pass->endCorners(window + j, endCorners);
                meter.measure(endCorners.data(), corners, hull[j]);
            }
            meter.flush();
        }
        for (std::size_t first = 0; first < inWindow; first += group) {
            const std::size_t n = std::min(group, inWindow - first);
            for (std::size_t j = 0; j < n; ++j) {
                const std::size_t l = window + first + j;
                if (pass) {
                    pass->sumsOf(l, sums[j]);
                } else {
                    LabellingSums(blobs, l, sums[j]);
                }
            }
            PutGroup(sums.data(), hull.data() + first, window + first - 1, n, out, staged.data(), group);
        }
    }
    table.measured |= missing;
}

/* The original-grey features: one pass over the runs with a slot per label. */
void MeasureOriginalGrey(const BlobLabels& blobs, const OriginalImages& images, const FeatureSet& missing,
                         FeatureTable& table) {
    OriginalGreyValues g(images, blobs.labelCount());
    for (const BlobRun& run : blobs.runs) g.addRun(run.label, run.y, run.x0, run.x1);
    TableWriter out(blobs, table, missing);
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
    MeasureFromRuns(blobs, grey, missing, std::max(1, feretAngles), table);
    if (WantsAny(missing, kOriginalGreyCodes)) MeasureOriginalGrey(blobs, original, missing, table);
}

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
    if (FamiliesFor(wanted).hull) {
        HullMeter meter(std::max(1, feretAngles), WantsFeret(wanted));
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
