// The line interpolation with 256-bit vectors, built for AVX2 (no FMA: products and sums are
// rounded separately, as the scalar kernel rounds them): double arithmetic, and the integer form,
// sixteen pixels at a time in 16-bit lanes, or for the one-pass difference thirty-two at a time in
// bytes with the listed corrections of a Checked form looked up row by row.
#include "InterpolationKernel.h"

#include <immintrin.h>

#include <cstring>

#include "InterpolationDoubleLanes.h"
#include "PixelKernels.h"

namespace ImagingLibrary::detail {
namespace {

constexpr std::size_t kLanes = 16;

/* Sixteen 16-bit lanes as sixteen bytes (every lane within 0..255). */
inline void StoreBytes(std::uint8_t* out, __m256i value) {
    const __m128i bytes = _mm_packus_epi16(_mm256_castsi256_si128(value), _mm256_extracti128_si256(value, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
}

} // namespace

void InterpolateLineWide(const std::uint8_t* near, const std::uint8_t* far, double wNear, double wFar,
                         std::uint8_t* out, std::size_t n) {
    const __m256d wn = _mm256_set1_pd(wNear);
    const __m256d wf = _mm256_set1_pd(wFar);
    std::size_t i = 0;
    for (; i + kLanes <= n; i += kLanes) StoreBytes(out + i, DoubleLanes(near + i, far + i, wn, wf));
    for (; i < n; ++i) out[i] = InterpolatePixel(near[i], far[i], wNear, wFar);
}

namespace {

/* The integer form of one interpolation of sixteen pixels, as 16-bit lanes; with a Checked form,
   the lanes in its window (InWindow) take the double arithmetic's values. */
class FixedInterpolation {
public:
    explicit FixedInterpolation(const LineWeights& weights)
        : wNear_(_mm256_set1_pd(weights.wNear)),
          wFar_(_mm256_set1_pd(weights.wFar)),
          fixedFar_(_mm256_set1_epi16(weights.fixedFar)),
          margin_(_mm256_set1_epi16(weights.margin)),
          window_(_mm256_set1_epi16(weights.window)),
          checked_(weights.form == LineWeights::Form::Checked) {}

    __m256i operator()(const std::uint8_t* near, const std::uint8_t* far) const {
        const __m256i a = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(near)));
        const __m256i b = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(far)));
        const __m256i d = _mm256_sub_epi16(b, a);
        // (d * F + 2^14) >> 15 lies between 0 and d, so the value stays within 0..255.
        const __m256i value = _mm256_add_epi16(a, _mm256_mulhrs_epi16(d, fixedFar_));
        if (!checked_) return value;
        const __m256i mask = _mm256_set1_epi16(static_cast<std::int16_t>(kFixedOne - 1));
        const __m256i half = _mm256_set1_epi16(static_cast<std::int16_t>(kFixedOne / 2));
        const __m256i fraction = _mm256_and_si256(_mm256_add_epi16(_mm256_mullo_epi16(d, fixedFar_), half), mask);
        const __m256i shifted = _mm256_and_si256(_mm256_add_epi16(fraction, margin_), mask);
        const __m256i close = _mm256_cmpgt_epi16(window_, shifted);
        if (_mm256_testz_si256(close, close)) return value;
        return _mm256_blendv_epi8(value, DoubleLanes(near, far, wNear_, wFar_), close);
    }

private:
    __m256d wNear_, wFar_;
    __m256i fixedFar_, margin_, window_;
    bool checked_;
};

/* The inputs' last pixels, padded with 0 to a whole vector, so that the tail runs as one more vector. */
template <int Inputs>
struct PaddedTail {
    PaddedTail(const std::uint8_t* const (&sources)[Inputs], std::size_t count) {
        for (int k = 0; k < Inputs; ++k) std::memcpy(parts[k], sources[k], count);
    }
    std::uint8_t parts[Inputs][kLanes] = {};
    std::uint8_t out[kLanes];
};

} // namespace

void InterpolateLineFixed(const std::uint8_t* near, const std::uint8_t* far, const LineWeights& weights,
                          std::uint8_t* out, std::size_t n) {
    const FixedInterpolation interpolate(weights);
    std::size_t i = 0;
    for (; i + kLanes <= n; i += kLanes) StoreBytes(out + i, interpolate(near + i, far + i));
    if (i < n && n >= kLanes) {
        // The last pixels as a vector that overlaps the one before; both write the same values.
        i = n - kLanes;
        StoreBytes(out + i, interpolate(near + i, far + i));
    } else if (i < n) {
        PaddedTail<2> tail({near + i, far + i}, n - i);
        StoreBytes(tail.out, interpolate(tail.parts[0], tail.parts[1]));
        std::memcpy(out + i, tail.out, n - i);
    }
}

namespace {

constexpr std::size_t kByteLanes = 32;

inline __m256i Load32(const std::uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

/* The integer form of Integer weights for thirty-two pixels: near + (d * F + 2^14) >> 15 in 16-bit
   lanes, as bytes. The lanes are unpacked and packed within each 128-bit half, so the bytes come
   back in order. */
class PlainBytes {
public:
    explicit PlainBytes(const LineWeights& weights) : fixedFar_(_mm256_set1_epi16(weights.fixedFar)) {}

    __m256i operator()(const std::uint8_t* near, const std::uint8_t* far) const { return Value(Load32(near), Load32(far)); }

protected:
    __m256i Value(__m256i nearLevel, __m256i farLevel) const {
        const __m256i zero = _mm256_setzero_si256();
        const __m256i nearLow = _mm256_unpacklo_epi8(nearLevel, zero);
        const __m256i nearHigh = _mm256_unpackhi_epi8(nearLevel, zero);
        const __m256i dLow = _mm256_sub_epi16(_mm256_unpacklo_epi8(farLevel, zero), nearLow);
        const __m256i dHigh = _mm256_sub_epi16(_mm256_unpackhi_epi8(farLevel, zero), nearHigh);
        return _mm256_packus_epi16(_mm256_add_epi16(nearLow, _mm256_mulhrs_epi16(dLow, fixedFar_)),
                                   _mm256_add_epi16(nearHigh, _mm256_mulhrs_epi16(dHigh, fixedFar_)));
    }

    __m256i fixedFar_;
};

/* The integer form of Checked weights with their list, row by row (see LineWeights): a lane whose
   |d| and sign are those of a row takes the row's bit for its near level, found with two byte
   shuffles of the row's 32 bytes of bits. OneSided: every row is of one sign (Negative: d < 0) and
   takes one more (oneSidedSign). */
template <bool OneSided, bool Negative>
class ListedBytes : PlainBytes {
public:
    explicit ListedBytes(const LineWeights& weights) : PlainBytes(weights) {
        for (int k = 0; k < weights.listed; ++k) {
            const int d = weights.rowDifference[k];
            const bool plus = (weights.plusRows >> k & 1) != 0;
            Group& group = groups_[OneSided ? 0 : (d < 0 ? 2 : 0) + (plus ? 0 : 1)];
            Row& row = group.rows[group.count++];
            row.size = _mm256_set1_epi8(static_cast<char>(d < 0 ? -d : d));
            const __m128i* bits = reinterpret_cast<const __m128i*>(weights.rowLevels[k]);
            row.low = _mm256_broadcastsi128_si256(_mm_loadu_si128(bits));
            row.high = _mm256_broadcastsi128_si256(_mm_loadu_si128(bits + 1));
        }
    }

    __m256i operator()(const std::uint8_t* near, const std::uint8_t* far) const {
        const __m256i nearLevel = Load32(near);
        const __m256i farLevel = Load32(far);
        const __m256i above = _mm256_subs_epu8(farLevel, nearLevel);
        const __m256i below = _mm256_subs_epu8(nearLevel, farLevel);
        // Byte n / 8 of a row's bits (the half by bit 7 of n), and bit n % 8 in it.
        const __m256i byte = _mm256_and_si256(_mm256_srli_epi16(nearLevel, 3), _mm256_set1_epi8(0x1f));
        const __m256i bitOfLevel =
            _mm256_shuffle_epi8(_mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 4, 8, 16,
                                                 32, 64, -128, 0, 0, 0, 0, 0, 0, 0, 0),
                                _mm256_and_si256(nearLevel, _mm256_set1_epi8(7)));
        const __m256i one = _mm256_set1_epi8(1);
        const __m256i value = Value(nearLevel, farLevel);
        auto corrections = [&](const Group& group, __m256i size) {
            __m256i found = _mm256_setzero_si256();
            for (int k = 0; k < group.count; ++k) {
                const Row& row = group.rows[k];
                const __m256i bits = _mm256_blendv_epi8(_mm256_shuffle_epi8(row.low, byte),
                                                        _mm256_shuffle_epi8(row.high, byte), nearLevel);
                found = _mm256_or_si256(found, _mm256_and_si256(bits, _mm256_cmpeq_epi8(size, row.size)));
            }
            return _mm256_min_epu8(_mm256_and_si256(found, bitOfLevel), one);
        };
        if constexpr (OneSided) {
            return _mm256_add_epi8(value, corrections(groups_[0], Negative ? below : above));
        } else {
            const __m256i plus = _mm256_or_si256(corrections(groups_[0], above), corrections(groups_[2], below));
            const __m256i minus = _mm256_or_si256(corrections(groups_[1], above), corrections(groups_[3], below));
            return _mm256_sub_epi8(_mm256_add_epi8(value, plus), minus);
        }
    }

private:
    struct Row {
        __m256i size, low, high;
    };
    /* Rows of d > 0 taking one more, one less, then of d < 0 taking one more, one less; OneSided:
       all rows in the first. */
    struct Group {
        int count = 0;
        Row rows[LineWeights::kMaxListed];
    };
    Group groups_[OneSided ? 1 : 4];
};

template <class Use>
void WithByteInterpolation(const LineWeights& weights, Use&& use) {
    if (weights.form == LineWeights::Form::Integer) {
        use(PlainBytes(weights));
    } else if (weights.oneSidedSign < 0) {
        use(ListedBytes<true, true>(weights));
    } else if (weights.oneSidedSign > 0) {
        use(ListedBytes<true, false>(weights));
    } else {
        use(ListedBytes<false, false>(weights));
    }
}

/* |a - b| of bytes. */
inline __m256i AbsoluteDifference(__m256i a, __m256i b) {
    return _mm256_sub_epi8(_mm256_max_epu8(a, b), _mm256_min_epu8(a, b));
}

/* The one-pass difference thirty-two pixels at a time, for n >= 32. */
template <class InterpolationA, class InterpolationB>
void MinDifferenceBytes(const InterpolationA& interpolateA, const InterpolationB& interpolateB, const std::uint8_t* c,
                        const std::uint8_t* aNear, const std::uint8_t* aFar, const std::uint8_t* bNear,
                        const std::uint8_t* bFar, std::uint8_t* out, std::size_t n) {
    auto thirtyTwo = [&](std::size_t i) {
        const __m256i centre = Load32(c + i);
        const __m256i differenceA = AbsoluteDifference(centre, interpolateA(aNear + i, aFar + i));
        const __m256i differenceB = AbsoluteDifference(centre, interpolateB(bNear + i, bFar + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_min_epu8(differenceA, differenceB));
    };
    std::size_t i = 0;
    for (; i + kByteLanes <= n; i += kByteLanes) thirtyTwo(i);
    if (i < n) thirtyTwo(n - kByteLanes); // overlaps the vector before; both write the same values
}

/* True when the byte kernel takes the weights: Integer, or Checked with a list that has a difference
   common between neighbouring levels. Where every listed difference is large, few groups of pixels
   meet one, and the 16-bit kernel's double arithmetic for those groups costs less than looking up
   the list's rows in every pixel. */
bool InBytes(const LineWeights& weights) {
    return weights.form == LineWeights::Form::Integer || ListsCommonDifference(weights);
}

} // namespace

void InterpolatedMinDifferenceFixed(const std::uint8_t* c, const std::uint8_t* aNear, const std::uint8_t* aFar,
                                    const LineWeights& aWeights, const std::uint8_t* bNear,
                                    const std::uint8_t* bFar, const LineWeights& bWeights, std::uint8_t* out,
                                    std::size_t n) {
    if (n >= kByteLanes && InBytes(aWeights) && InBytes(bWeights)) {
        WithByteInterpolation(aWeights, [&](const auto& interpolateA) {
            WithByteInterpolation(bWeights, [&](const auto& interpolateB) {
                MinDifferenceBytes(interpolateA, interpolateB, c, aNear, aFar, bNear, bFar, out, n);
            });
        });
        return;
    }
    const FixedInterpolation interpolateA(aWeights);
    const FixedInterpolation interpolateB(bWeights);
    auto sixteen = [&](const std::uint8_t* centre, const std::uint8_t* an, const std::uint8_t* af,
                       const std::uint8_t* bn, const std::uint8_t* bf, std::uint8_t* to) {
        const __m256i c16 = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(centre)));
        const __m256i differenceA = _mm256_abs_epi16(_mm256_sub_epi16(c16, interpolateA(an, af)));
        const __m256i differenceB = _mm256_abs_epi16(_mm256_sub_epi16(c16, interpolateB(bn, bf)));
        StoreBytes(to, _mm256_min_epi16(differenceA, differenceB));
    };
    std::size_t i = 0;
    for (; i + kLanes <= n; i += kLanes) sixteen(c + i, aNear + i, aFar + i, bNear + i, bFar + i, out + i);
    if (i < n && n >= kLanes) {
        // The last pixels as a vector that overlaps the one before; both write the same values.
        i = n - kLanes;
        sixteen(c + i, aNear + i, aFar + i, bNear + i, bFar + i, out + i);
    } else if (i < n) {
        PaddedTail<5> tail({c + i, aNear + i, aFar + i, bNear + i, bFar + i}, n - i);
        sixteen(tail.parts[0], tail.parts[1], tail.parts[2], tail.parts[3], tail.parts[4], tail.out);
        std::memcpy(out + i, tail.out, n - i);
    }
}

} // namespace ImagingLibrary::detail
