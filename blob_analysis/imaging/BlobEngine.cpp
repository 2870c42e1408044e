// Blob labelling by runs: a row scan that finds the runs many pixels at a time,
// provisional labels joined by a union-find where runs of a blob meet, and numbering in raster
// order of each blob's first run.
#include "BlobEngine.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include <opencv2/core.hpp>

#include "DisjointSets.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ImagingLibrary::detail {
namespace {

/* The foreground of the 64 pixels from x on, one bit each (bit i: pixel x + i); the pixels at
   and beyond width count as background. */
std::uint64_t ForegroundBits(const std::uint8_t* row, int x, int width, bool nonZero) {
    std::uint64_t zeroBits = 0;
    const int n = std::min(64, width - x);
#if defined(__SSE2__)
    if (n == 64) {
        const __m128i zero = _mm_setzero_si128();
        for (int i = 0; i < 4; ++i) {
            const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x + 16 * i));
            const auto bits = static_cast<std::uint64_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(pixels, zero)));
            zeroBits |= bits << (16 * i);
        }
        return nonZero ? ~zeroBits : zeroBits;
    }
#endif
    for (int i = 0; i < n; ++i) zeroBits |= static_cast<std::uint64_t>(row[x + i] == 0) << i;
    const std::uint64_t inRow = n == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
    return (nonZero ? ~zeroBits : zeroBits) & inRow;
}

/* Sets of provisional labels: a run that touches no run of the row above starts a label of its
   own, and labels that turn out to be one blob are joined. A set's root is its first label,
   which is that of the blob's first run. */
using LabelSets = DisjointSets;

/* Appends the runs of one row, each with a provisional label: that of the first run of the row
   above that touches it (8-connectivity: columns x0 - 1 to x1 + 1), joined with the labels of the
   others that touch it, or a new one. */
void ScanRow(const std::uint8_t* row, int y, int width, bool nonZero, std::size_t aboveBegin,
             std::size_t aboveEnd, std::vector<BlobRun>& runs, LabelSets& sets) {
    std::size_t above = aboveBegin;
    // A run of columns x .. end - 1.
    auto addRun = [&](int x, int end) {
        while (above < aboveEnd && runs[above].x1 < x - 1) ++above;
        std::int32_t label = -1;
        for (std::size_t a = above; a < aboveEnd && runs[a].x0 <= end; ++a) {
            const std::int32_t touching = runs[a].label;
            if (label < 0) {
                label = touching;
            } else if (touching != label) {
                sets.join(static_cast<std::size_t>(label), static_cast<std::size_t>(touching));
            }
        }
        if (label < 0) label = static_cast<std::int32_t>(sets.add());
        // Field by field: a whole run built on the stack and copied as one 16-byte block stalls
        // the processor on every run.
        BlobRun& run = runs.emplace_back();
        run.y = y;
        run.x0 = x;
        run.x1 = end - 1;
        run.label = label;
    };
    // The row 64 pixels at a time: the runs are the stretches of set bits, and a run that reaches
    // the end of a word goes on in the next.
    int open = -1; // first column of a run that goes on past the word before, else -1
    for (int x = 0; x < width; x += 64) {
        std::uint64_t bits = ForegroundBits(row, x, width, nonZero);
        if (open >= 0) {
            if (~bits == 0) continue; // the run goes on through the whole word
            const int end = __builtin_ctzll(~bits);
            addRun(open, x + end);
            open = -1;
            bits &= ~std::uint64_t{0} << end; // end < 64: the run's bits below it
        }
        while (bits != 0) {
            const int start = __builtin_ctzll(bits);
            const std::uint64_t after = ~bits & (~std::uint64_t{0} << start); // background from start on
            if (after == 0) {
                open = x + start;
                break;
            }
            const int end = __builtin_ctzll(after);
            addRun(x + start, x + end);
            bits &= ~std::uint64_t{0} << end; // end < 64, as after has a bit there
        }
    }
    if (open >= 0) addRun(open, width);
}

/* Gives every run its blob's label, numbering blobs by their first run, and sums area and box. */
void NumberBlobs(LabelSets& sets, std::size_t provisionalLabels, BlobLabels& blobs) {
    std::vector<std::int32_t> labelOfRoot(provisionalLabels, 0);
    std::int32_t next = 0;
    blobs.area.assign(1, 0);
    blobs.box.assign(1, cv::Rect());
    blobs.area.reserve(provisionalLabels + 1); // at most one blob per provisional label
    blobs.box.reserve(provisionalLabels + 1);
    for (BlobRun& run : blobs.runs) {
        const std::size_t root = sets.find(static_cast<std::size_t>(run.label));
        if (labelOfRoot[root] == 0) {
            labelOfRoot[root] = ++next; // the root is the label of the blob's first run
            blobs.area.push_back(0);
            blobs.box.emplace_back(run.x0, run.y, run.x1 - run.x0 + 1, 1);
        }
        run.label = labelOfRoot[root];
        blobs.area[run.label] += run.x1 - run.x0 + 1;
        cv::Rect& box = blobs.box[run.label];
        const int left = std::min(box.x, run.x0);
        const int right = std::max(box.x + box.width, run.x1 + 1);
        box = cv::Rect(left, box.y, right - left, run.y - box.y + 1);
    }
    blobs.labelOf.resize(static_cast<std::size_t>(next));
    blobs.blobOf.assign(static_cast<std::size_t>(next) + 1, -1);
    for (std::int32_t i = 0; i < next; ++i) {
        blobs.labelOf[i] = i + 1;
        blobs.blobOf[i + 1] = i;
    }
}

/* True when the runs lie in raster order: rows ascending, and within a row left to right without
   touching (two runs of one row touching would be one run). Checked by assert only. */
[[maybe_unused]] bool RunsInRasterOrder(const BlobLabels& blobs) {
    for (std::size_t i = 1; i < blobs.runs.size(); ++i) {
        const BlobRun& before = blobs.runs[i - 1];
        const BlobRun& run = blobs.runs[i];
        if (run.x0 > run.x1 || run.y < before.y || (run.y == before.y && run.x0 <= before.x1 + 1)) return false;
    }
    return true;
}

/* True when the blobs' areas add up to the foreground pixels of the identifier image: every
   foreground pixel lies in exactly one blob. Checked by assert only. */
[[maybe_unused]] bool AreaIsForeground(const cv::Mat& identifier, bool nonZero, const BlobLabels& blobs) {
    std::int64_t area = 0;
    for (std::int64_t blobArea : blobs.area) area += blobArea;
    const std::int64_t nonZeroPixels = cv::countNonZero(identifier);
    return area == (nonZero ? nonZeroPixels : std::int64_t{identifier.rows} * identifier.cols - nonZeroPixels);
}

void PaintLabels(const cv::Mat& identifier, BlobLabels& blobs) {
    blobs.labels = cv::Mat::zeros(identifier.size(), CV_32S);
    for (const BlobRun& run : blobs.runs) {
        std::int32_t* row = blobs.labels.ptr<std::int32_t>(run.y);
        std::fill(row + run.x0, row + run.x1 + 1, run.label);
    }
}

/* Writes value into the n bytes at p. Most runs of small blobs are a few pixels: up to 16 take two
   overlapping stores, which costs less than a call. */
void FillBytes(std::uint8_t* p, std::size_t n, std::uint8_t value) {
    const std::uint64_t v8 = 0x0101010101010101ull * value;
    if (n > 16) {
        std::memset(p, value, n);
    } else if (n >= 8) {
        std::memcpy(p, &v8, 8);
        std::memcpy(p + n - 8, &v8, 8);
    } else if (n >= 4) {
        const auto v4 = static_cast<std::uint32_t>(v8);
        std::memcpy(p, &v4, 4);
        std::memcpy(p + n - 4, &v4, 4);
    } else if (n >= 2) {
        const auto v2 = static_cast<std::uint16_t>(v8);
        std::memcpy(p, &v2, 2);
        std::memcpy(p + n - 2, &v2, 2);
    } else if (n == 1) {
        *p = value;
    }
}

} // namespace

BlobLabels LabelBlobs(const cv::Mat& identifier, Foreground foreground, LabelImage image) {
    BlobLabels blobs;
    blobs.blobOf.assign(1, -1);
    blobs.area.assign(1, 0);
    blobs.box.assign(1, cv::Rect());
    if (identifier.empty()) return blobs;
    const bool nonZero = foreground == Foreground::NonZero;
    LabelSets sets;
    // Room for as many runs as this thread's last labelling had: images of one kind come one after
    // another, and growing the run list copies it into fresh memory again and again. Memory that
    // is only reserved costs no pages.
    // The room never exceeds the runs this image can hold, and a reservation that finds no memory is
    // left out: the labelling then grows as it needs.
    thread_local std::size_t runsOfLastLabelling = 0;
    const std::size_t mostRuns = static_cast<std::size_t>(identifier.rows) * ((identifier.cols + 1) / 2);
    try {
        blobs.runs.reserve(std::min(runsOfLastLabelling, mostRuns));
        sets.reserve(std::min(runsOfLastLabelling, mostRuns));
    } catch (const std::bad_alloc&) {
    }
    blobs.rowStart.reset(static_cast<std::size_t>(identifier.rows));
    std::size_t aboveBegin = 0;
    for (int y = 0; y < identifier.rows; ++y) {
        const std::size_t rowBegin = blobs.runs.size();
        ScanRow(identifier.ptr<std::uint8_t>(y), y, identifier.cols, nonZero, aboveBegin, rowBegin, blobs.runs,
                sets);
        if (blobs.runs.size() > rowBegin) blobs.rowStart.noteRow(static_cast<std::size_t>(y), rowBegin);
        aboveBegin = rowBegin;
    }
    blobs.rowStart.finish(blobs.runs.size());
    runsOfLastLabelling = blobs.runs.size();
    NumberBlobs(sets, sets.size(), blobs);
    assert(RunsInRasterOrder(blobs) && "the runs lie in raster order");
    assert(AreaIsForeground(identifier, nonZero, blobs) && "the blobs hold every foreground pixel once");
    if (image == LabelImage::Make) PaintLabels(identifier, blobs);
    return blobs;
}

BlobLabels KeptBlobs(const BlobLabels& blobs, const std::vector<bool>& keep) {
    std::vector<std::int32_t> keptLabel(blobs.labelCount(), 0);
    std::int32_t next = 0;
    for (std::size_t i = 0; i < blobs.count() && i < keep.size(); ++i) {
        if (keep[i]) keptLabel[blobs.labelOf[i]] = ++next;
    }
    BlobLabels kept;
    kept.area.assign(1, 0);
    kept.box.assign(1, cv::Rect());
    kept.labelOf.resize(static_cast<std::size_t>(next));
    kept.blobOf.assign(static_cast<std::size_t>(next) + 1, -1);
    for (std::size_t l = 1; l < blobs.labelCount(); ++l) {
        const std::int32_t k = keptLabel[l];
        if (k == 0) continue;
        kept.area.push_back(blobs.area[l]);
        kept.box.push_back(blobs.box[l]);
        kept.labelOf[k - 1] = k;
        kept.blobOf[k] = k - 1;
    }
    if (blobs.rowStart.empty()) return kept;
    kept.rowStart.reset(blobs.rowStart.size() - 1);
    kept.runs.reserve(next == static_cast<std::int32_t>(blobs.count()) ? blobs.runs.size() : 0);
    for (const BlobRun& run : blobs.runs) {
        if (keptLabel[run.label] == 0) continue;
        if (kept.runs.empty() || kept.runs.back().y != run.y) {
            kept.rowStart.noteRow(static_cast<std::size_t>(run.y), kept.runs.size());
        }
        kept.runs.push_back({run.y, run.x0, run.x1, keptLabel[run.label]});
    }
    kept.rowStart.finish(kept.runs.size());
    assert(RunsInRasterOrder(kept) && "the kept runs lie in raster order");
    return kept;
}

void FillKeptBlobs(const BlobLabels& blobs, const std::vector<bool>& keep, std::uint8_t value,
                   cv::Mat& target, bool allKept) {
    if (target.empty()) return;
    // Every blob kept, as a run's filter mostly leaves them: no look-up per run.
    const bool all = allKept && keep.size() >= blobs.count();
    for (const BlobRun& run : blobs.runs) {
        if (run.y >= target.rows || run.x0 >= target.cols) continue;
        if (!all) {
            const std::size_t blob = static_cast<std::size_t>(run.label) - 1;
            if (blob >= keep.size() || !keep[blob]) continue;
        }
        const int x1 = std::min(run.x1, target.cols - 1);
        std::uint8_t* p = target.ptr<std::uint8_t>(run.y) + run.x0;
        const int n = x1 - run.x0 + 1;
#if defined(__SSE2__)
        // A short run with 16 bytes of its row from its start: one masked store, whatever its length.
        if (n <= 16 && run.x0 + 16 <= target.cols) {
            const __m128i inRun = _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(n)),
                                                 _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
            const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i filled = _mm_or_si128(_mm_and_si128(inRun, _mm_set1_epi8(static_cast<char>(value))),
                                                _mm_andnot_si128(inRun, before));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p), filled);
            continue;
        }
#endif
        FillBytes(p, static_cast<std::size_t>(n), value);
    }
}

} // namespace ImagingLibrary::detail
