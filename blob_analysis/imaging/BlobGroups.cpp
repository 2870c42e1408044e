// Groups of nearby blobs measured as one, and the original images of a blob result.
//
// A defect that the threshold breaks into pieces (a faint stain, a scratch with gaps) gives
// several blobs that lie close together. GroupBlobs joins blobs whose pixels come within a
// distance of each other: for every run of blob pixels it looks at the runs of the rows above it
// (and the earlier runs of its own row) within reach, and joins the two blobs when the nearest
// pixels of the two runs are close enough. A union-find over the blobs keeps the groups. Each
// group is then measured as one blob made of all its pixels: the runs are relabelled with the
// group's label, so every feature family sees the union exactly as it would see one blob.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "BlobEngine.h"
#include "BlobFeatures.h"
#include "BlobObjects.h"
#include "DisjointSets.h"
#include "Guarded.h"
#include "ImageObject.h"
#include "ImagingLibrary.h"
#include "Registry.h"

namespace ImagingLibrary {
namespace {

using detail::BlobLabels;
using detail::BlobResultObject;
using detail::BlobRun;

using detail::DisjointSets;  // over blob indices

/* Horizontal gap between the pixel centres of two runs' nearest columns; 0 when they overlap. */
std::int64_t ColumnGap(const BlobRun& a, const BlobRun& b) {
    return std::max<std::int64_t>({0, std::int64_t{b.x0} - a.x1, std::int64_t{a.x0} - b.x1});
}

/* Joins every two blobs with pixels at most reach apart (centre to centre, Euclidean). */
void JoinNearbyBlobs(const BlobLabels& blobs, double reach, DisjointSets& sets) {
    if (blobs.rowStart.empty()) return;
    const std::int64_t rows = static_cast<std::int64_t>(blobs.rowStart.size()) - 1;
    const std::int64_t rowReach = static_cast<std::int64_t>(std::min(std::floor(reach), double(rows)));
    const std::int64_t columnReach = static_cast<std::int64_t>(std::min(std::floor(reach), 2147483647.0));
    const double reachSquared = reach * reach;
    for (std::size_t i = 0; i < blobs.runs.size(); ++i) {
        const BlobRun& a = blobs.runs[i];
        const std::size_t blobA = static_cast<std::size_t>(blobs.blobOf[a.label]);
        for (std::int64_t y = std::max<std::int64_t>(0, a.y - rowReach); y <= a.y; ++y) {
            const BlobRun* begin = blobs.runs.data() + blobs.rowStart[y];
            const BlobRun* end = y == a.y ? blobs.runs.data() + i : blobs.runs.data() + blobs.rowStart[y + 1];
            // Runs of a row are ordered and disjoint, so their last columns are ordered too.
            const BlobRun* b = std::lower_bound(begin, end, std::int64_t{a.x0} - columnReach,
                                                [](const BlobRun& r, std::int64_t x) { return r.x1 < x; });
            const double dy = static_cast<double>(a.y - y);
            for (; b != end && std::int64_t{b->x0} <= std::int64_t{a.x1} + columnReach; ++b) {
                if (b->label == a.label) continue;
                const double dx = static_cast<double>(ColumnGap(a, *b));
                if (dx * dx + dy * dy <= reachSquared) {
                    sets.join(blobA, static_cast<std::size_t>(blobs.blobOf[b->label]));
                }
            }
        }
    }
}

/* Group number of each blob, groups numbered from 0 in the order of their first blob. */
std::vector<std::int32_t> NumberGroups(std::size_t blobCount, DisjointSets& sets, std::int32_t& groups) {
    std::vector<std::int32_t> groupOf(blobCount, -1);
    groups = 0;
    for (std::size_t i = 0; i < blobCount; ++i) {
        const std::size_t root = sets.find(i);
        groupOf[i] = root == i ? groups++ : groupOf[root];
    }
    return groupOf;
}

/* The blobs relabelled by group: group g is label g + 1, with the summed area and the joined box. */
BlobLabels UnionLabels(const BlobLabels& blobs, const std::vector<std::int32_t>& groupOf, std::int32_t groups) {
    BlobLabels joined;
    const std::size_t labels = static_cast<std::size_t>(groups) + 1;
    joined.area.assign(labels, 0);
    joined.box.assign(labels, cv::Rect());
    joined.labelOf.resize(static_cast<std::size_t>(groups));
    joined.blobOf.assign(labels, -1);
    for (std::int32_t g = 0; g < groups; ++g) {
        joined.labelOf[static_cast<std::size_t>(g)] = g + 1;
        joined.blobOf[static_cast<std::size_t>(g) + 1] = g;
    }
    std::vector<bool> boxed(labels, false);
    for (std::size_t l = 1; l < blobs.labelCount(); ++l) {
        const std::int32_t blob = blobs.blobOf[l];
        if (blob < 0) continue;
        const std::size_t g = static_cast<std::size_t>(groupOf[static_cast<std::size_t>(blob)]) + 1;
        joined.area[g] += blobs.area[l];
        joined.box[g] = boxed[g] ? (joined.box[g] | blobs.box[l]) : blobs.box[l];
        boxed[g] = true;
    }
    joined.rowStart = blobs.rowStart;
    joined.runs = blobs.runs;
    for (BlobRun& run : joined.runs) {
        run.label = groupOf[static_cast<std::size_t>(blobs.blobOf[run.label])] + 1;
    }
    return joined;
}

} // namespace

void SetBlobOriginal(ImagingId result, ImagingId original, ImagingId before, ImagingId after) {
    auto r = detail::FindAs<BlobResultObject>(result, ObjectKind::BlobResult);
    if (!r) return;
    detail::Guarded([&] {
        detail::OriginalImages images;
        auto o = detail::FindImage(original);
        auto b = detail::FindImage(before);
        auto a = detail::FindImage(after);
        if (o) images.original = o->pixels;
        if (o && b && a) {
            images.before = b->pixels;
            images.after = a->pixels;
        }
        r->original = std::move(images);
    });
}

std::size_t GroupBlobs(ImagingId source, double distance, ImagingId groups, std::int32_t* groupOf,
                       std::size_t capacity) {
    auto from = detail::FindAs<BlobResultObject>(source, ObjectKind::BlobResult);
    auto to = detail::FindAs<BlobResultObject>(groups, ObjectKind::BlobResult);
    if (!from || !from->calculated || !to) return 0;
    std::size_t groupCount = 0;
    detail::Guarded([&] {
        const bool all = std::find(from->kept.begin(), from->kept.end(), false) == from->kept.end();
        const std::shared_ptr<const BlobLabels> kept =
            all ? from->blobs : std::make_shared<const BlobLabels>(detail::KeptBlobs(*from->blobs, from->kept));
        DisjointSets sets(kept->count());
        // A gap of d pixels puts the nearest pixel centres d + 1 apart.
        if (distance > 0.0) JoinNearbyBlobs(*kept, distance + 1.0, sets);
        std::int32_t count = 0;
        const std::vector<std::int32_t> numbers = NumberGroups(kept->count(), sets, count);
        auto joined = std::make_shared<const BlobLabels>(UnionLabels(*kept, numbers, count));
        detail::FeatureTable table;
        detail::MeasureFeatures(*joined, from->grey, from->original, from->listed, from->measuredAngles, table);
        // Pieces never touch, so the Euler numbers of the pieces add up: the union's count of holes
        // is short by one for each piece beyond the first. The holes of a group are its pieces' holes.
        const int holes = detail::FeatureIndex(kBlobNumberOfHoles);
        if (table.measured.test(holes)) {
            std::vector<std::int64_t> pieces(static_cast<std::size_t>(count), 0);
            for (std::int32_t g : numbers) ++pieces[static_cast<std::size_t>(g)];
            for (std::size_t g = 0; g < pieces.size(); ++g) table.values[holes][g] += double(pieces[g] - 1);
        }
        to->blobs = std::move(joined);
        to->grey = from->grey;
        to->original = from->original;
        to->features = std::move(table);
        to->kept.assign(static_cast<std::size_t>(count), true);
        to->allKept = true;
        to->listed = from->listed & to->features.measured;
        to->measuredAngles = from->measuredAngles;
        to->feretAngles = from->measuredAngles;
        to->calculated = true;
        if (groupOf != nullptr) std::copy_n(numbers.begin(), std::min(capacity, numbers.size()), groupOf);
        groupCount = static_cast<std::size_t>(count);
    });
    return groupCount;
}

} // namespace ImagingLibrary
