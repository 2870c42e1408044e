// The counting kernel of the histogram, written once for any vector width: the
// layer builds it for the baseline instruction set and, where the processor has
// them, for wider vectors (HistogramWide.cpp). Everything here has internal
// linkage, so that each build of it stays with the instruction set it was made for.
#ifndef VELLUMOR_IMAGING_HISTOGRAM_KERNEL_H
#define VELLUMOR_IMAGING_HISTOGRAM_KERNEL_H

#include <array>
#include <cstddef>
#include <cstdint>

#include <immintrin.h>

#include "ImagingLibrary.h"

namespace ImagingLibrary::detail {

constexpr int kHistogramLevels = kGreyLevels;

/* Counts in 64 bits, four tables whose sum is the count: neighbouring pixels often share a level,
   and separate tables keep each increment from waiting for the previous one. */
using WideCounts = std::array<std::array<std::uint64_t, kHistogramLevels>, 4>;

/* Levels of the window the vector path counts: base .. base + kHistogramWindow - 1. */
constexpr int kHistogramWindow = 8;

namespace {

inline void CountScalar(const std::uint8_t* row, std::size_t n, WideCounts& wide) {
    std::size_t x = 0;
    for (; x + 4 <= n; x += 4) {
        ++wide[0][row[x]];
        ++wide[1][row[x + 1]];
        ++wide[2][row[x + 2]];
        ++wide[3][row[x + 3]];
    }
    for (; x < n; ++x) ++wide[0][row[x]];
}

/* Counts rows: a vector of pixels at a time when all lie in the window (a compare and a subtract
   per level into byte counters), the others one by one. V gives the vector operations. */
template <class V>
class WindowCounter {
public:
    using Vec = typename V::Vec;

    explicit WindowCounter(int base) : base_(base), offset_(V::Set(base)) {
        for (int i = 0; i < kHistogramWindow; ++i) {
            level_[i] = V::Set(i);
            bytes_[i] = V::Set(0);
        }
    }

    void count(const std::uint8_t* row, std::size_t n, WideCounts& wide) {
        const Vec outside = V::Set(~(kHistogramWindow - 1));
        std::size_t x = 0;
        for (; x + V::kBytes <= n; x += V::kBytes) {
            const Vec v = V::Sub(V::Load(row + x), offset_);
            if (!V::AllZero(V::And(v, outside))) {
                CountScalar(row + x, V::kBytes, wide);
                continue;
            }
            for (int i = 0; i < kHistogramWindow; ++i) bytes_[i] = V::Sub(bytes_[i], V::Equal(v, level_[i]));
            if (++pending_ == 255) flush(wide); // a byte counter holds at most 255
        }
        CountScalar(row + x, n - x, wide);
    }

    void flush(WideCounts& wide) {
        for (int i = 0; i < kHistogramWindow; ++i) {
            wide[0][base_ + i] += V::SumBytes(bytes_[i]);
            bytes_[i] = V::Set(0);
        }
        pending_ = 0;
    }

private:
    int base_;
    Vec offset_;
    Vec level_[kHistogramWindow];
    Vec bytes_[kHistogramWindow];
    int pending_ = 0;
};

/* Counts rows rows of width pixels, the row y starting at rowAt(y), through the window at base. */
template <class V, class RowAt>
void CountWindow(int base, int rows, std::size_t width, RowAt rowAt, WideCounts& wide) {
    WindowCounter<V> counter(base);
    for (int y = 0; y < rows; ++y) counter.count(rowAt(y), width, wide);
    counter.flush(wide);
}

} // namespace

/* The window counting with 32-byte vectors; only for a processor with AVX2. */
void CountWindowWide(int base, const std::uint8_t* const* rows, int rowCount, std::size_t width, WideCounts& wide);

} // namespace ImagingLibrary::detail

#endif
