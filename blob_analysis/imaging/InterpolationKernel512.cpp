// The one-pass interpolated difference with 512-bit vectors, built for AVX-512BW: thirty-two pixels
// at a time in the integer form; a group that a Checked form finds close to a half, and the tail,
// go through the 256-bit kernel.
#include "InterpolationKernel.h"

#include <immintrin.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>

// GCC 12's own _mm512_inserti64x4 and _mm512_castsi256_si512 leave the upper half undefined by
// design, which its flow analysis then reports.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "InterpolationDoubleLanes.h"

namespace ImagingLibrary::detail {
namespace {

constexpr std::size_t kLanes = 32;

/* The listed correction costs every group of pixels alike; checking the window and computing the
   groups that need it in double is cheaper where the listed differences are large, since neighbouring
   levels on real images seldom differ that much. */
bool CorrectsFromList(const LineWeights& weights) {
    constexpr int kCommonDifference = 16;
    for (int k = 0; k < weights.listed; ++k) {
        if (std::abs(weights.differences[k]) <= kCommonDifference) return true;
    }
    return false;
}

/* The integer form of one interpolation of thirty-two pixels, as 16-bit lanes; with a Checked
   form, the lanes that come close to a half take the double arithmetic's values. */
class FixedInterpolation512 {
public:
    explicit FixedInterpolation512(const LineWeights& weights)
        : wNear_(_mm256_set1_pd(weights.wNear)),
          wFar_(_mm256_set1_pd(weights.wFar)),
          fixedFar_(_mm512_set1_epi16(weights.fixedFar)),
          margin_(_mm512_set1_epi16(weights.margin)),
          window_(_mm512_set1_epi16(weights.window)),
          checked_(weights.form == LineWeights::Form::Checked),
          pairs_(CorrectsFromList(weights) ? (weights.listed + 1) / 2 : 0) {
        if (pairs_ > 0) MapDifferences(weights);
        for (int j = 0; j < pairs_ && !mapped_; ++j) {
            std::uint16_t words[32];
            for (int half = 0; half < 2; ++half) {
                const int k = 2 * j + half;
                // A difference that never occurs stands in for the missing second of an odd count.
                differences_[2 * j + half] = _mm512_set1_epi16(k < weights.listed ? weights.differences[k] : 0x7fff);
                for (int w = 0; w < 16; ++w) words[16 * half + w] = k < weights.listed ? weights.levels[k][w] : 0;
            }
            levels_[j] = _mm512_loadu_si512(words);
        }
    }

    __m512i operator()(const std::uint8_t* near, const std::uint8_t* far) const {
        const __m512i a = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(near)));
        const __m512i b = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(far)));
        const __m512i d = _mm512_sub_epi16(b, a);
        const __m512i value = _mm512_add_epi16(a, _mm512_mulhrs_epi16(d, fixedFar_));
        if (!checked_) return value;
        if (pairs_ > 0) return Corrected(a, d, value);
        const __m512i mask = _mm512_set1_epi16(static_cast<std::int16_t>(kFixedOne - 1));
        const __m512i half = _mm512_set1_epi16(static_cast<std::int16_t>(kFixedOne / 2));
        const __m512i fraction = _mm512_and_si512(_mm512_add_epi16(_mm512_mullo_epi16(d, fixedFar_), half), mask);
        const __m512i shifted = _mm512_and_si512(_mm512_add_epi16(fraction, margin_), mask);
        const __mmask32 close = _mm512_cmpgt_epi16_mask(window_, shifted);
        if (close == 0) return value;
        const __m512i exact = _mm512_inserti64x4(_mm512_castsi256_si512(DoubleLanes(near, far, wNear_, wFar_)),
                                                 DoubleLanes(near + 16, far + 16, wNear_, wFar_), 1);
        return _mm512_mask_blend_epi16(close, value, exact);
    }

private:
    /* The integer form's value plus the listed bit of each lane whose difference is listed: the
       bit of near level n is bit n % 16 of word n / 16 of that difference's levels. */
    __m512i Corrected(__m512i nearLevel, __m512i d, __m512i value) const {
        const __m512i word = _mm512_srli_epi16(nearLevel, 4);
        const __m512i bit = _mm512_and_si512(nearLevel, _mm512_set1_epi16(15));
        const __m512i one = _mm512_set1_epi16(1);
        if (mapped_) {
            // The difference's slot (16 times its place in the list, or the sign bit when it is not
            // listed) from the map, then the word of its levels from the table.
            const __m512i offset = _mm512_sub_epi16(d, lowest_);
            const __mmask32 inMap = _mm512_cmplt_epu16_mask(offset, _mm512_set1_epi16(kMapped));
            const __m512i slot = _mm512_permutex2var_epi16(map_[0], offset, map_[1]);
            const __mmask32 listed = _kandn_mask32(_mm512_movepi16_mask(slot), inMap);
            const __m512i index = _mm512_add_epi16(slot, word);
            __m512i levels = _mm512_permutex2var_epi16(table_[0], index, table_[1]);
            if (tableHalves_ > 1) {
                const __m512i upper = _mm512_permutex2var_epi16(table_[2], index, table_[3]);
                levels = _mm512_mask_blend_epi16(_mm512_test_epi16_mask(index, _mm512_set1_epi16(64)), levels, upper);
            }
            const __m512i excess = _mm512_and_si512(_mm512_srlv_epi16(levels, bit), one);
            return _mm512_mask_add_epi16(value, listed, value, excess);
        }
        for (int j = 0; j < pairs_; ++j) {
            const __mmask32 first = _mm512_cmpeq_epi16_mask(d, differences_[2 * j]);
            const __mmask32 second = _mm512_cmpeq_epi16_mask(d, differences_[2 * j + 1]);
            const __m512i index = _mm512_mask_add_epi16(word, second, word, _mm512_set1_epi16(16));
            const __m512i levels = _mm512_permutexvar_epi16(index, levels_[j]);
            const __m512i excess = _mm512_and_si512(_mm512_srlv_epi16(levels, bit), one);
            value = _mm512_mask_add_epi16(value, first | second, value, excess);
        }
        return value;
    }

    /* Where the listed differences span fewer than kMapped values, a lane finds its difference's
       levels with two permutations instead of one comparison per difference. */
    void MapDifferences(const LineWeights& weights) {
        const std::int16_t* first = weights.differences;
        const auto [low, high] = std::minmax_element(first, first + weights.listed);
        if (*high - *low >= kMapped) return;
        std::uint16_t map[kMapped], table[128] = {};
        std::fill(std::begin(map), std::end(map), std::uint16_t{0x8000});
        for (int k = 0; k < weights.listed; ++k) {
            map[weights.differences[k] - *low] = static_cast<std::uint16_t>(16 * k);
            std::copy(std::begin(weights.levels[k]), std::end(weights.levels[k]), table + 16 * k);
        }
        for (int q = 0; q < 2; ++q) map_[q] = _mm512_loadu_si512(map + 32 * q);
        for (int q = 0; q < 4; ++q) table_[q] = _mm512_loadu_si512(table + 32 * q);
        lowest_ = _mm512_set1_epi16(*low);
        tableHalves_ = weights.listed > 4 ? 2 : 1;
        mapped_ = true;
    }

    static constexpr int kMapped = 64;
    __m256d wNear_, wFar_;
    __m512i fixedFar_, margin_, window_;
    bool checked_;
    int pairs_;
    bool mapped_ = false;
    int tableHalves_ = 0;
    __m512i lowest_ = _mm512_setzero_si512();
    __m512i map_[2] = {}, table_[4] = {};
    __m512i differences_[LineWeights::kMaxListed];
    __m512i levels_[LineWeights::kMaxListed / 2];
};

} // namespace

void InterpolatedMinDifferenceFixed512(const std::uint8_t* c, const std::uint8_t* aNear, const std::uint8_t* aFar,
                                       const LineWeights& aWeights, const std::uint8_t* bNear,
                                       const std::uint8_t* bFar, const LineWeights& bWeights, std::uint8_t* out,
                                       std::size_t n) {
    const FixedInterpolation512 interpolateA(aWeights);
    const FixedInterpolation512 interpolateB(bWeights);
    auto thirtyTwo = [&](std::size_t i) {
        const __m512i centre = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(c + i)));
        const __m512i differenceA = _mm512_abs_epi16(_mm512_sub_epi16(centre, interpolateA(aNear + i, aFar + i)));
        const __m512i differenceB = _mm512_abs_epi16(_mm512_sub_epi16(centre, interpolateB(bNear + i, bFar + i)));
        // Every lane lies within 0..255, so narrowing keeps it.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                            _mm512_maskz_cvtepi16_epi8(~__mmask32{0}, _mm512_min_epi16(differenceA, differenceB)));
    };
    std::size_t i = 0;
    for (; i + kLanes <= n; i += kLanes) thirtyTwo(i);
    if (i < n && n >= kLanes) {
        thirtyTwo(n - kLanes); // overlaps the vector before; both write the same values
    } else if (i < n) {
        InterpolatedMinDifferenceFixed(c + i, aNear + i, aFar + i, aWeights, bNear + i, bFar + i, bWeights, out + i,
                                       n - i);
    }
}

} // namespace ImagingLibrary::detail
