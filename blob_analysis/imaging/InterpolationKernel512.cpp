// The one-pass interpolated difference with 512-bit vectors, built for AVX-512BW and VBMI: sixty-four
// pixels at a time, the integer form in 16-bit lanes and everything else in bytes. The listed
// corrections of a Checked form are looked up in every lane (no branch, no double arithmetic): the
// lane's |d| gives the bits of the listed differences it is, its near level the bits of the listed
// differences that need one more there, and a lane where both share a bit gets one more. A Checked
// form without a list takes the double arithmetic for a group that comes close to a half. A line
// shorter than a vector (a border strip) whose weights have a list is one vector whose lanes beyond
// the line are neither read nor written, and the strips of many rows take one call that sets up the
// tables once; other short lines go through the 256-bit kernel, where they cost less.
#include "InterpolationKernel.h"

#include <immintrin.h>

#include <type_traits>

// GCC 12's own _mm512_inserti64x4 and _mm512_castsi256_si512 leave the upper half undefined by
// design, which its flow analysis then reports.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

#include "InterpolationDoubleLanes.h"

namespace ImagingLibrary::detail {
namespace {

constexpr std::size_t kLanes = 64;

inline __m512i Load(const std::uint8_t* p) { return _mm512_loadu_si512(p); }

/* The levels of the line's pixels at i .. i + 63 that one interpolation reads, loaded from near and
   far; the Windowed interpolation reads the pointers again for its double arithmetic. */
struct Levels {
    const std::uint8_t* near;
    const std::uint8_t* far;
    __m512i nearLevel, farLevel;
};

/* table[index] for every byte lane, from a table of 256 bytes in four vectors. */
inline __m512i LookUp256(const __m512i (&table)[4], __m512i index) {
    const __m512i low = _mm512_permutex2var_epi8(table[0], index, table[1]);
    const __m512i high = _mm512_permutex2var_epi8(table[2], index, table[3]);
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(index), low, high);
}

/* The integer form of Integer weights, exact for every pair of levels: near + (d * F + 2^14) >> 15
   in 16-bit lanes (it lies between near and far), as bytes. The lanes are unpacked and packed
   within each 128-bit quarter, so the bytes come back in order. */
class PlainInterpolation {
public:
    explicit PlainInterpolation(const LineWeights& weights) : fixedFar_(_mm512_set1_epi16(weights.fixedFar)) {}

    [[gnu::always_inline]] __m512i operator()(const Levels& levels) const {
        return Value(levels.nearLevel, levels.farLevel);
    }

protected:
    /* The differences far - near of the low and high eight bytes of each quarter, as 16-bit lanes. */
    struct Halves {
        __m512i nearLow, nearHigh, dLow, dHigh;
    };

    static Halves Split(__m512i nearLevel, __m512i farLevel) {
        const __m512i zero = _mm512_setzero_si512();
        const __m512i nearLow = _mm512_unpacklo_epi8(nearLevel, zero);
        const __m512i nearHigh = _mm512_unpackhi_epi8(nearLevel, zero);
        return {nearLow, nearHigh, _mm512_sub_epi16(_mm512_unpacklo_epi8(farLevel, zero), nearLow),
                _mm512_sub_epi16(_mm512_unpackhi_epi8(farLevel, zero), nearHigh)};
    }

    __m512i Value(const Halves& h) const {
        const __m512i low = _mm512_add_epi16(h.nearLow, _mm512_mulhrs_epi16(h.dLow, fixedFar_));
        const __m512i high = _mm512_add_epi16(h.nearHigh, _mm512_mulhrs_epi16(h.dHigh, fixedFar_));
        return _mm512_packus_epi16(low, high);
    }

    __m512i Value(__m512i nearLevel, __m512i farLevel) const { return Value(Split(nearLevel, farLevel)); }

    __m512i fixedFar_;
};

/* How a one-sided list finds the bits of a lane's |d|: in one vector of 64 entries (every listed |d|
   below 64), or by the remainder of |d| mod 64 (no two listed share one). */
enum class DifferenceLookup { Below64, ByRemainder };

/* The integer form of Checked weights whose listed differences all have one sign (Negative: d < 0)
   and all take one more (oneSidedSign): one lookup of |d| and one of the near level tell the lanes
   to correct. */
template <bool Negative, DifferenceLookup Lookup>
class OneSidedInterpolation : PlainInterpolation {
public:
    explicit OneSidedInterpolation(const LineWeights& weights) : PlainInterpolation(weights) {
        constexpr int sign = Negative ? 1 : 0;
        if constexpr (Lookup == DifferenceLookup::Below64) {
            differences_ = Load(weights.differenceBits[sign]);
        } else {
            differences_ = Load(weights.remainderDifference[sign]);
            bits_ = Load(weights.remainderBits[sign]);
        }
        for (int q = 0; q < 4; ++q) levelBits_[q] = Load(weights.levelBits + 64 * q);
    }

    [[gnu::always_inline]] __m512i operator()(const Levels& levels) const {
        const __m512i nearLevel = levels.nearLevel;
        const __m512i farLevel = levels.farLevel;
        // |d| where d has the listed sign, 0 (never listed) elsewhere.
        const __m512i size = Negative ? _mm512_subs_epu8(nearLevel, farLevel) : _mm512_subs_epu8(farLevel, nearLevel);
        const __m512i listedAs = DifferenceBits(size);
        const __m512i value = Value(nearLevel, farLevel);
        const __mmask64 plusOne = _mm512_test_epi8_mask(listedAs, LookUp256(levelBits_, nearLevel));
        return _mm512_mask_add_epi8(value, plusOne, value, _mm512_set1_epi8(1));
    }

private:
    /* The bits of the listed differences each lane's |d| is (0 where it is none). */
    __m512i DifferenceBits(__m512i size) const {
        if constexpr (Lookup == DifferenceLookup::Below64) {
            return _mm512_maskz_permutexvar_epi8(_mm512_cmplt_epu8_mask(size, _mm512_set1_epi8(64)), size, differences_);
        } else {
            const __mmask64 listed = _mm512_cmpeq_epi8_mask(size, _mm512_permutexvar_epi8(size, differences_));
            return _mm512_maskz_permutexvar_epi8(listed, size, bits_);
        }
    }

    __m512i differences_, bits_, levelBits_[4];
};

/* The integer form of Checked weights with any list (see LineWeights): both signs of d, corrections
   in both directions. */
class ListedInterpolation : PlainInterpolation {
public:
    explicit ListedInterpolation(const LineWeights& weights)
        : PlainInterpolation(weights),
          plusRows_(_mm512_set1_epi8(static_cast<char>(weights.plusRows))),
          minusRows_(_mm512_set1_epi8(static_cast<char>(weights.minusRows))) {
        for (int q = 0; q < 4; ++q) {
            for (int sign = 0; sign < 2; ++sign) differenceBits_[sign][q] = Load(weights.differenceBits[sign] + 64 * q);
            levelBits_[q] = Load(weights.levelBits + 64 * q);
        }
    }

    [[gnu::always_inline]] __m512i operator()(const Levels& levels) const {
        const __m512i nearLevel = levels.nearLevel;
        const __m512i farLevel = levels.farLevel;
        // |d| where d > 0 and where d < 0 (0 elsewhere, which is never listed).
        const __m512i above = _mm512_subs_epu8(farLevel, nearLevel);
        const __m512i below = _mm512_subs_epu8(nearLevel, farLevel);
        const __m512i listedAs =
            _mm512_or_si512(LookUp256(differenceBits_[0], above), LookUp256(differenceBits_[1], below));
        const __m512i corrected = _mm512_and_si512(listedAs, LookUp256(levelBits_, nearLevel));
        const __m512i one = _mm512_set1_epi8(1);
        const __m512i value = Value(nearLevel, farLevel);
        const __m512i plus = _mm512_mask_add_epi8(value, _mm512_test_epi8_mask(corrected, plusRows_), value, one);
        return _mm512_mask_sub_epi8(plus, _mm512_test_epi8_mask(corrected, minusRows_), plus, one);
    }

private:
    __m512i plusRows_, minusRows_;
    __m512i differenceBits_[2][4], levelBits_[4];
};

/* The integer form of Checked weights without a list: the lanes in the window take the double
   arithmetic's values. */
class WindowedInterpolation : PlainInterpolation {
public:
    explicit WindowedInterpolation(const LineWeights& weights)
        : PlainInterpolation(weights),
          wNear_(_mm256_set1_pd(weights.wNear)),
          wFar_(_mm256_set1_pd(weights.wFar)),
          keyBias_(_mm512_set1_epi16(static_cast<std::int16_t>(kFixedOne / 2 + weights.margin))),
          window_(_mm512_set1_epi16(weights.window)) {}

    [[gnu::always_inline]] __m512i operator()(const Levels& levels) const {
        const Halves h = Split(levels.nearLevel, levels.farLevel);
        const __m512i value = Value(h);
        const __mmask32 closeLow = Close(h.dLow);
        const __mmask32 closeHigh = Close(h.dHigh);
        if ((closeLow | closeHigh) == 0) return value;
        // The lane masks in byte order: packing the halves puts each quarter's bytes back in order.
        const __mmask64 close =
            _mm512_movepi8_mask(_mm512_packs_epi16(_mm512_movm_epi16(closeLow), _mm512_movm_epi16(closeHigh)));
        return _mm512_mask_blend_epi8(close, value, Exact(levels.near, levels.far));
    }

private:
    /* The lanes whose d lies in the window: (d * F + 2^14 + margin) mod 2^15 < window. */
    __mmask32 Close(__m512i d) const {
        const __m512i key = _mm512_and_si512(_mm512_add_epi16(_mm512_mullo_epi16(d, fixedFar_), keyBias_),
                                             _mm512_set1_epi16(kFixedOne - 1));
        return _mm512_cmplt_epu16_mask(key, window_);
    }

    /* Thirty-two pixels in double arithmetic as bytes in order. */
    __m256i ExactHalf(const std::uint8_t* near, const std::uint8_t* far) const {
        const __m256i packed = _mm256_packus_epi16(DoubleLanes(near, far, wNear_, wFar_),
                                                   DoubleLanes(near + 16, far + 16, wNear_, wFar_));
        return _mm256_permute4x64_epi64(packed, _MM_SHUFFLE(3, 1, 2, 0));
    }

    __m512i Exact(const std::uint8_t* near, const std::uint8_t* far) const {
        return _mm512_inserti64x4(_mm512_castsi256_si512(ExactHalf(near, far)), ExactHalf(near + 32, far + 32), 1);
    }

    __m256d wNear_, wFar_;
    __m512i keyBias_, window_;
};

/* Calls use with the one-sided interpolation for weights and returns true, or returns false where
   neither lookup of the differences holds the list. */
template <bool Negative, class Use>
bool WithOneSidedOf(const LineWeights& weights, Use&& use) {
    if (weights.largestListed < 64) {
        use(OneSidedInterpolation<Negative, DifferenceLookup::Below64>(weights));
    } else if (weights.byRemainder[Negative ? 1 : 0]) {
        use(OneSidedInterpolation<Negative, DifferenceLookup::ByRemainder>(weights));
    } else {
        return false;
    }
    return true;
}

template <class Use>
bool WithOneSided(const LineWeights& weights, Use&& use) {
    if (weights.oneSidedSign < 0) return WithOneSidedOf<true>(weights, use);
    if (weights.oneSidedSign > 0) return WithOneSidedOf<false>(weights, use);
    return false;
}

/* Calls use with the interpolation object for weights. */
template <class Use>
void WithInterpolation(const LineWeights& weights, Use&& use) {
    if (weights.form == LineWeights::Form::Integer) {
        use(PlainInterpolation(weights));
    } else if (weights.listed == 0) {
        use(WindowedInterpolation(weights));
    } else if (!WithOneSided(weights, use)) {
        use(ListedInterpolation(weights));
    }
}

/* |a - b| of bytes. */
inline __m512i AbsoluteDifference(__m512i a, __m512i b) {
    return _mm512_sub_epi8(_mm512_max_epu8(a, b), _mm512_min_epu8(a, b));
}

/* True when the interpolation reads nothing but the loaded levels (all but the Windowed one). */
template <class Interpolation>
constexpr bool kReadsLevelsOnly = !std::is_same_v<Interpolation, WindowedInterpolation>;

/* min(|c - A|, |c - B|) of sixty-four pixels. */
template <class InterpolationA, class InterpolationB>
[[gnu::always_inline]] inline __m512i MinDifference(const InterpolationA& interpolateA,
                                                    const InterpolationB& interpolateB, __m512i centre,
                                                    const Levels& a, const Levels& b) {
    return _mm512_min_epu8(AbsoluteDifference(centre, interpolateA(a)), AbsoluteDifference(centre, interpolateB(b)));
}

/* The one-pass difference of a line of n >= 64 pixels; the pixels from ahead on, as many, are
   fetched into the cache meanwhile (ahead = c: nothing new). */
template <class InterpolationA, class InterpolationB>
void MinDifferenceLine(const InterpolationA& interpolateA, const InterpolationB& interpolateB, const std::uint8_t* c,
                       const std::uint8_t* aNear, const std::uint8_t* aFar, const std::uint8_t* bNear,
                       const std::uint8_t* bFar, std::uint8_t* out, std::size_t n, const std::uint8_t* ahead) {
    auto sixtyFour = [&](std::size_t i) __attribute__((always_inline)) {
        _mm_prefetch(reinterpret_cast<const char*>(ahead + i), _MM_HINT_T0);
        const Levels a{aNear + i, aFar + i, Load(aNear + i), Load(aFar + i)};
        const Levels b{bNear + i, bFar + i, Load(bNear + i), Load(bFar + i)};
        _mm512_storeu_si512(out + i, MinDifference(interpolateA, interpolateB, Load(c + i), a, b));
    };
    std::size_t i = 0;
    for (; i + kLanes <= n; i += kLanes) sixtyFour(i);
    if (i < n) sixtyFour(n - kLanes); // overlaps the vector before; both write the same values
}

/* The one-pass difference of lines of n < 64 pixels, one vector of n lanes each. */
template <class InterpolationA, class InterpolationB>
void MinDifferenceShortLines(const InterpolationA& interpolateA, const InterpolationB& interpolateB,
                             const std::uint8_t* c, const std::uint8_t* aNear, const std::uint8_t* aFar,
                             const std::uint8_t* bNear, const std::uint8_t* bFar, std::uint8_t* out, std::size_t n,
                             const LineSteps& steps) {
    // Masked loads neither read nor fault beyond the line.
    const __mmask64 lanes = ~0ull >> (kLanes - n);
    auto load = [lanes](const std::uint8_t* p) __attribute__((always_inline)) {
        return _mm512_maskz_loadu_epi8(lanes, p);
    };
    for (std::size_t k = 0; k < steps.rows; ++k) {
        const std::ptrdiff_t in = static_cast<std::ptrdiff_t>(k) * steps.inStride;
        const Levels a{aNear + in, aFar + in, load(aNear + in), load(aFar + in)};
        const Levels b{bNear + in, bFar + in, load(bNear + in), load(bFar + in)};
        _mm512_mask_storeu_epi8(out + static_cast<std::ptrdiff_t>(k) * steps.outStride, lanes,
                                MinDifference(interpolateA, interpolateB, load(c + in), a, b));
    }
}

/* True when lines shorter than a vector cost less here than in the 256-bit kernel: there, below 32
   pixels, a Checked form takes the double arithmetic in its window even where it has a list, while
   Integer forms cost less than this kernel's set-up of its tables. A form without a list always goes
   there (its double arithmetic reads whole vectors). */
bool ShortLinesHere(const LineWeights& aWeights, const LineWeights& bWeights) {
    auto windowed = [](const LineWeights& w) { return w.form == LineWeights::Form::Checked && w.listed == 0; };
    return !windowed(aWeights) && !windowed(bWeights) && (aWeights.listed > 0 || bWeights.listed > 0);
}

/* One line of n >= 64 pixels, fetching those from ahead on meanwhile. */
void LongLine(const std::uint8_t* c, const std::uint8_t* aNear, const std::uint8_t* aFar, const LineWeights& aWeights,
              const std::uint8_t* bNear, const std::uint8_t* bFar, const LineWeights& bWeights, std::uint8_t* out,
              std::size_t n, const std::uint8_t* ahead) {
    WithInterpolation(aWeights, [&](const auto& interpolateA) {
        WithInterpolation(bWeights, [&](const auto& interpolateB) {
            MinDifferenceLine(interpolateA, interpolateB, c, aNear, aFar, bNear, bFar, out, n, ahead);
        });
    });
}

/* Lines of 0 < n < 64 pixels, the weights' tables set up once for all of them. */
void ShortLines(const std::uint8_t* c, const std::uint8_t* aNear, const std::uint8_t* aFar, const LineWeights& aWeights,
                const std::uint8_t* bNear, const std::uint8_t* bFar, const LineWeights& bWeights, std::uint8_t* out,
                std::size_t n, const LineSteps& steps) {
    if (!ShortLinesHere(aWeights, bWeights)) {
        for (std::size_t k = 0; k < steps.rows; ++k) {
            const std::ptrdiff_t in = static_cast<std::ptrdiff_t>(k) * steps.inStride;
            InterpolatedMinDifferenceFixed(c + in, aNear + in, aFar + in, aWeights, bNear + in, bFar + in, bWeights,
                                           out + static_cast<std::ptrdiff_t>(k) * steps.outStride, n);
        }
        return;
    }
    WithInterpolation(aWeights, [&](const auto& interpolateA) {
        WithInterpolation(bWeights, [&](const auto& interpolateB) {
            if constexpr (kReadsLevelsOnly<std::decay_t<decltype(interpolateA)>> &&
                          kReadsLevelsOnly<std::decay_t<decltype(interpolateB)>>) {
                MinDifferenceShortLines(interpolateA, interpolateB, c, aNear, aFar, bNear, bFar, out, n, steps);
            }
        });
    });
}

} // namespace

void InterpolatedMinDifferenceFixed512(const std::uint8_t* c, const std::uint8_t* aNear, const std::uint8_t* aFar,
                                       const LineWeights& aWeights, const std::uint8_t* bNear,
                                       const std::uint8_t* bFar, const LineWeights& bWeights, std::uint8_t* out,
                                       std::size_t n) {
    if (n >= kLanes) {
        LongLine(c, aNear, aFar, aWeights, bNear, bFar, bWeights, out, n, c);
    } else if (n > 0) {
        ShortLines(c, aNear, aFar, aWeights, bNear, bFar, bWeights, out, n, LineSteps{});
    }
}

void InterpolatedMinDifferenceRows512(const std::uint8_t* c, const std::uint8_t* aNear, const std::uint8_t* aFar,
                                      const LineWeights& aWeights, const std::uint8_t* bNear,
                                      const std::uint8_t* bFar, const LineWeights& bWeights, std::uint8_t* out,
                                      std::size_t n, const LineSteps& steps) {
    if (n == 0) return;
    if (n < kLanes) {
        ShortLines(c, aNear, aFar, aWeights, bNear, bFar, bWeights, out, n, steps);
        return;
    }
    for (std::size_t k = 0; k < steps.rows; ++k) {
        const std::uint8_t* line = c + static_cast<std::ptrdiff_t>(k) * steps.inStride;
        const std::ptrdiff_t in = line - c;
        const bool fetch = steps.fetchAhead && k + 1 < steps.rows;
        LongLine(line, aNear + in, aFar + in, aWeights, bNear + in, bFar + in, bWeights,
                 out + static_cast<std::ptrdiff_t>(k) * steps.outStride, n, fetch ? line + steps.inStride : line);
    }
}

} // namespace ImagingLibrary::detail
