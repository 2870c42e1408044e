// Line-by-line blob labelling: runs of a line, union of touching blobs, and the
// blobs that the newest line no longer reaches handed out with their sums.
#include "StreamBlobs.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ImagingLibrary::detail {
namespace {

/* Lines per frame of the corner coordinates: a blob's end corners are given with y counted from
   the last multiple of this at or above its top, so that they fit an int however long the stream
   is; below this line the frame starts at 0, the coordinates of a whole image. */
constexpr std::int64_t kCornerFrameLines = std::int64_t{1} << 30;

/* First x in from..width-1 whose grey value is at or above threshold (want true) or below it
   (want false), or width. */
int FindLevel(const std::uint8_t* row, int from, int width, std::uint8_t threshold, bool want) {
    int x = from;
#if defined(__SSE2__)
    const __m128i level = _mm_set1_epi8(static_cast<char>(threshold));
    for (; x + 16 <= width; x += 16) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
        const unsigned atOrAbove =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(pixels, level), pixels)));
        const unsigned hits = want ? atOrAbove : (~atOrAbove & 0xFFFFu);
        if (hits != 0) return x + __builtin_ctz(hits);
    }
#endif
    for (; x < width; ++x) {
        if ((row[x] >= threshold) == want) return x;
    }
    return width;
}

void CombineLevel(CornerLevel& into, const CornerLevel& from) {
    into.minX = std::min(into.minX, from.minX);
    into.maxX = std::max(into.maxX, from.maxX);
}

} // namespace

void StreamBlobs::Reset(int width, std::uint8_t threshold, std::int64_t firstLine) {
    blobs_.clear();
    Restart(width, threshold, firstLine);
    banded_ = false;
}

void StreamBlobs::BeginBand(int width, std::uint8_t threshold, std::int64_t firstLine) {
    Restart(width, threshold, firstLine);
    banded_ = true;
}

void StreamBlobs::Restart(int width, std::uint8_t threshold, std::int64_t firstLine) {
    width_ = width;
    threshold_ = threshold;
    line_ = firstLine;
    // Every record is free; each keeps the memory of its corner levels for the blob it serves next.
    free_.resize(blobs_.size());
    std::iota(free_.rbegin(), free_.rend(), std::int32_t{0});
    for (OpenBlob& blob : blobs_) blob.open = false;
    absorbed_.clear();
    above_.clear();
    current_.clear();
    bandFirst_ = firstLine;
    bandTop_.clear();
}

std::int32_t StreamBlobs::NewRecord() {
    std::int32_t index;
    if (!free_.empty()) {
        index = free_.back();
        free_.pop_back();
    } else {
        index = static_cast<std::int32_t>(blobs_.size());
        blobs_.emplace_back();
    }
    blobs_[index].parent = index;
    blobs_[index].open = true;
    return index;
}

std::int32_t StreamBlobs::NewBlob(int firstColumn) {
    const std::int32_t index = NewRecord();
    OpenBlob& blob = blobs_[index];
    blob.sums = BlobSums();
    blob.sums.top = line_;
    blob.sums.bottom = line_;
    blob.levels.clear();
    blob.firstColumn = firstColumn;
    return index;
}

std::int32_t StreamBlobs::Root(std::int32_t blob) {
    while (blobs_[blob].parent != blob) {
        blobs_[blob].parent = blobs_[blobs_[blob].parent].parent;
        blob = blobs_[blob].parent;
    }
    return blob;
}

std::int32_t StreamBlobs::Merge(std::int32_t a, std::int32_t b) {
    a = Root(a);
    b = Root(b);
    if (a == b) return a;
    // Into the blob that began first: both reach the line above, so its corner levels cover the
    // other's, and the merge costs the other's height.
    if (blobs_[b].sums.top < blobs_[a].sums.top ||
        (blobs_[b].sums.top == blobs_[a].sums.top && blobs_[b].levels.size() > blobs_[a].levels.size())) {
        std::swap(a, b);
    }
    OpenBlob& into = blobs_[a];
    OpenBlob& from = blobs_[b];
    BlobSums& s = into.sums;
    const BlobSums& f = from.sums;
    s.area += f.area;
    s.runs += f.runs;
    s.verticalContacts += f.verticalContacts;
    s.runPairs += f.runPairs;
    s.sumX += f.sumX;
    s.sumY += f.sumY;
    s.greySum += f.greySum;
    s.greySumSquared += f.greySumSquared;
    s.greyMin = std::min(s.greyMin, f.greyMin);
    s.greyMax = std::max(s.greyMax, f.greyMax);
    s.left = std::min(s.left, f.left);
    s.right = std::max(s.right, f.right);
    s.bottom = std::max(s.bottom, f.bottom);
    // The first pixel is the leftmost of the top line, whichever of two blobs that begin on one line
    // absorbs the other; a blob that begins lower never moves it.
    if (f.top == s.top) into.firstColumn = std::min(into.firstColumn, from.firstColumn);
    const std::size_t offset = static_cast<std::size_t>(f.top - s.top);
    if (into.levels.size() < offset + from.levels.size()) into.levels.resize(offset + from.levels.size());
    for (std::size_t i = 0; i < from.levels.size(); ++i) CombineLevel(into.levels[offset + i], from.levels[i]);
    from.parent = a;
    from.open = false;
    absorbed_.push_back(b);
    return a;
}

void StreamBlobs::AddRun(std::int32_t blob, const std::uint8_t* grey, int x0, int x1) {
    OpenBlob& b = blobs_[blob];
    BlobSums& s = b.sums;
    std::int64_t sum = 0;
    std::int64_t sumSquared = 0;
    int lo = s.greyMin;
    int hi = s.greyMax;
    for (int x = x0; x <= x1; ++x) {
        const int v = grey[x];
        sum += v;
        sumSquared += v * v;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    s.greySum += sum;
    s.greySumSquared += sumSquared;
    s.greyMin = lo;
    s.greyMax = hi;
    s.area += x1 - x0 + 1;
    s.runs += 1;
    s.sumX += RunSumX(x0, x1);
    s.sumY += RunSumY(line_, x0, x1);
    s.left = std::min(s.left, x0);
    s.right = std::max(s.right, x1);
    s.bottom = line_;
    // The run's top corners lie on its line, its bottom corners on the next.
    const std::size_t level = static_cast<std::size_t>(line_ - s.top);
    if (b.levels.size() < level + 2) b.levels.resize(level + 2);
    for (std::size_t k = level; k < level + 2; ++k) {
        b.levels[k].minX = std::min(b.levels[k].minX, x0);
        b.levels[k].maxX = std::max(b.levels[k].maxX, x1 + 1);
    }
}

void StreamBlobs::AddLine(const std::uint8_t* grey, std::vector<FinishedBlob>& finished) {
    current_.clear();
    std::size_t cursor = 0;
    int x = FindLevel(grey, 0, width_, threshold_, true);
    while (x < width_) {
        const int end = FindLevel(grey, x, width_, threshold_, false);
        const int x0 = x;
        const int x1 = end - 1;
        // The runs of the line above are ordered by column: skip those that end left of x0 - 1.
        while (cursor < above_.size() && above_[cursor].x1 < x0 - 1) ++cursor;
        std::int32_t blob = -1;
        std::int64_t pairs = 0;
        std::int64_t contacts = 0;
        for (std::size_t a = cursor; a < above_.size() && above_[a].x0 <= x1 + 1; ++a) {
            ++pairs;
            contacts += RunOverlap(x0, x1, above_[a].x0, above_[a].x1);
            blob = blob < 0 ? Root(above_[a].blob) : Merge(blob, above_[a].blob);
        }
        if (blob < 0) blob = NewBlob(x0);
        AddRun(blob, grey, x0, x1);
        blobs_[blob].sums.runPairs += pairs;
        blobs_[blob].sums.verticalContacts += contacts;
        current_.push_back({x0, x1, blob});
        x = end < width_ ? FindLevel(grey, end, width_, threshold_, true) : width_;
    }
    for (LineRun& run : current_) run.blob = Root(run.blob);
    if (banded_ && line_ == bandFirst_) bandTop_ = current_;
    ++line_;
    // A blob of the line above that no run of this line joined can grow no more.
    for (const LineRun& run : above_) HandIfEnded(run.blob, finished);
    // A band's first line still names the records it had: those merged into others are reused only
    // in the next band.
    if (!banded_) free_.insert(free_.end(), absorbed_.begin(), absorbed_.end());
    absorbed_.clear();
    std::swap(above_, current_);
}

void StreamBlobs::HandIfEnded(std::int32_t blob, std::vector<FinishedBlob>& finished) {
    const std::int32_t root = Root(blob);
    const OpenBlob& b = blobs_[root];
    if (b.open && b.sums.bottom < line_ - 1 && !KeptForBand(b)) Hand(root, finished);
}

void StreamBlobs::TakeBand(BandEdges& edges) {
    edges.blobs.clear();
    edges.top.clear();
    edges.bottom.clear();
    edges.firstLine = bandFirst_;
    edges.endLine = line_;
    // The open blobs are those of the first line and those of the last line (every other one was
    // handed when the line after its last came).
    edgeOf_.assign(blobs_.size(), -1);
    auto edge = [&](std::int32_t blob) {
        const std::int32_t root = Root(blob);
        if (edgeOf_[root] < 0) {
            edgeOf_[root] = static_cast<std::int32_t>(edges.blobs.size());
            OpenBlob& b = blobs_[root];
            BandEdges::Blob& out = edges.blobs.emplace_back();
            out.sums = std::move(b.sums);
            out.levels.swap(b.levels);
            out.firstColumn = b.firstColumn;
            b.open = false;
        }
        return edgeOf_[root];
    };
    for (const LineRun& run : bandTop_) edges.top.push_back({run.x0, run.x1, edge(run.blob)});
    for (const LineRun& run : above_) edges.bottom.push_back({run.x0, run.x1, edge(run.blob)});
}

void StreamBlobs::AddBand(BandEdges& edges, std::vector<FinishedBlob>& finished) {
    edgeOf_.resize(edges.blobs.size());
    for (std::size_t i = 0; i < edges.blobs.size(); ++i) {
        const std::int32_t index = NewRecord();
        OpenBlob& blob = blobs_[index];
        BandEdges::Blob& from = edges.blobs[i];
        blob.sums = std::move(from.sums);
        blob.levels.swap(from.levels);
        blob.firstColumn = from.firstColumn;
        edgeOf_[i] = index;
    }
    // The band's first line joins the last line so far as a line's runs join the line above.
    std::size_t cursor = 0;
    for (const BandEdges::Run& run : edges.top) {
        while (cursor < above_.size() && above_[cursor].x1 < run.x0 - 1) ++cursor;
        std::int32_t blob = edgeOf_[run.blob];
        std::int64_t pairs = 0;
        std::int64_t contacts = 0;
        for (std::size_t a = cursor; a < above_.size() && above_[a].x0 <= run.x1 + 1; ++a) {
            ++pairs;
            contacts += RunOverlap(run.x0, run.x1, above_[a].x0, above_[a].x1);
            blob = Merge(blob, above_[a].blob);
        }
        blobs_[blob].sums.runPairs += pairs;
        blobs_[blob].sums.verticalContacts += contacts;
    }
    current_.clear();
    for (const BandEdges::Run& run : edges.bottom) current_.push_back({run.x0, run.x1, Root(edgeOf_[run.blob])});
    line_ = edges.endLine;
    // What the band's last line does not reach can grow no more: blobs of the line above the band
    // and blobs of the band's first line alike.
    for (const LineRun& run : above_) HandIfEnded(run.blob, finished);
    for (const std::int32_t blob : edgeOf_) HandIfEnded(blob, finished);
    free_.insert(free_.end(), absorbed_.begin(), absorbed_.end());
    absorbed_.clear();
    std::swap(above_, current_);
    edges.blobs.clear();
}

void StreamBlobs::Finish(std::vector<FinishedBlob>& finished) {
    for (const LineRun& run : above_) {
        const std::int32_t root = Root(run.blob);
        if (blobs_[root].open) Hand(root, finished);
    }
    above_.clear();
}

void StreamBlobs::Hand(std::int32_t blob, std::vector<FinishedBlob>& finished) {
    OpenBlob& b = blobs_[blob];
    FinishedBlob& out = finished.emplace_back();
    out.sums = std::move(b.sums);
    out.firstColumn = b.firstColumn;
    BlobSums& s = out.sums;
    s.cornerBase = s.top / kCornerFrameLines * kCornerFrameLines;
    s.endCorners.clear();
    s.endCorners.reserve(2 * b.levels.size());
    for (std::size_t i = 0; i < b.levels.size(); ++i) {
        const CornerLevel& level = b.levels[i];
        if (level.minX > level.maxX) continue;
        const int y = static_cast<int>(s.top - s.cornerBase + static_cast<std::int64_t>(i));
        s.endCorners.emplace_back(level.minX, y);
        s.endCorners.emplace_back(level.maxX, y);
    }
    b.open = false;
    free_.push_back(blob);
}

} // namespace ImagingLibrary::detail
