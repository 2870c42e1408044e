// The line interpolation with 128-bit vectors (two doubles a lane pair), the choice of form and
// width, and the check of the weights.
#include "InterpolationKernel.h"

#include <emmintrin.h>

#include <cstdlib>

#include "PixelKernels.h"

namespace ImagingLibrary::detail {
namespace {

/* Four bytes from p as two pairs of doubles: bytes 0, 1 into low, bytes 2, 3 into high. */
inline void LoadFour(const std::uint8_t* p, __m128d& low, __m128d& high) {
    std::int32_t bytes;
    __builtin_memcpy(&bytes, p, sizeof bytes);
    const __m128i zero = _mm_setzero_si128();
    const __m128i words = _mm_unpacklo_epi8(_mm_cvtsi32_si128(bytes), zero);
    const __m128i ints = _mm_unpacklo_epi16(words, zero);
    low = _mm_cvtepi32_pd(ints);
    high = _mm_cvtepi32_pd(_mm_shuffle_epi32(ints, _MM_SHUFFLE(1, 0, 3, 2)));
}

/* floor(wNear * near + wFar * far + 0.5) of two lanes as two 32-bit integers (the value is never
   negative, so truncation is the floor). */
inline __m128i Interpolate(__m128d near, __m128d far, __m128d wNear, __m128d wFar) {
    const __m128d value = _mm_add_pd(_mm_mul_pd(wNear, near), _mm_mul_pd(wFar, far));
    return _mm_cvttpd_epi32(_mm_add_pd(value, _mm_set1_pd(0.5)));
}

/* True when a + b is exactly 1 (the error of the rounded sum, found without loss, is 0). */
bool SumIsExactlyOne(double a, double b) {
    const double sum = a + b;
    const double bPart = sum - a;
    const double error = (a - (sum - bPart)) + (b - bPart);
    return sum == 1.0 && error == 0.0;
}

/* The widest kernel the processor offers. */
KernelWidth OfferedKernelWidth() {
    static const KernelWidth offered = [] {
        if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi")) return KernelWidth::Widest;
        return __builtin_cpu_supports("avx2") ? KernelWidth::Wide : KernelWidth::Narrow;
    }();
    return offered;
}

thread_local KernelWidth limit = KernelWidth::Widest;

} // namespace

namespace {

/* The integer form's value for near level n and difference d. */
std::int32_t IntegerValue(std::int32_t n, std::int32_t d, std::int32_t fixedFar) {
    return n + ((d * fixedFar + kFixedOne / 2) >> kFixedBits);
}

std::uint8_t DoubleValue(std::int32_t n, std::int32_t d, double wNear, double wFar) {
    return InterpolatePixel(static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n + d), wNear, wFar);
}

/* True when the integer form with fixedFar does not give, for the difference d, the double
   arithmetic's value at some near level. */
bool IntegerFormDiffers(std::int32_t d, std::int32_t fixedFar, double wNear, double wFar) {
    for (std::int32_t n = std::max(0, -d); n <= std::min(255, 255 - d); ++n) {
        if (IntegerValue(n, d, fixedFar) != DoubleValue(n, d, wNear, wFar)) return true;
    }
    return false;
}

/* The listed differences of each sign by their remainder mod 64, where no two share one. */
void ListByRemainder(LineWeights& weights) {
    constexpr int kRemainders = 64;
    for (int sign = 0; sign < 2; ++sign) {
        bool taken[kRemainders] = {};
        bool distinct = true;
        for (int r = 0; r < kRemainders; ++r) {
            weights.remainderDifference[sign][r] = static_cast<std::uint8_t>((r + 1) % kRemainders);
        }
        for (int size = 1; size < 256; ++size) {
            const std::uint8_t bits = weights.differenceBits[sign][size];
            if (bits == 0) continue;
            distinct = distinct && !taken[size % kRemainders];
            taken[size % kRemainders] = true;
            weights.remainderDifference[sign][size % kRemainders] = static_cast<std::uint8_t>(size);
            weights.remainderBits[sign][size % kRemainders] = bits;
        }
        weights.byRemainder[sign] = distinct;
    }
}

/* Lists the differences the integer form gets wrong (see LineWeights); leaves listed at 0 when
   they need more rows than the list has, or the double arithmetic differs by more than one. */
void ListDifferences(LineWeights& weights) {
    LineWeights listing = weights;
    int listed = 0;
    bool above = false, below = false;
    for (std::int32_t d = -255; d <= 255; ++d) {
        if (!InWindow(d, weights.fixedFar, weights.margin, weights.window)) continue;
        int plusRow = -1, minusRow = -1;
        for (std::int32_t n = std::max(0, -d); n <= std::min(255, 255 - d); ++n) {
            const std::int32_t excess =
                DoubleValue(n, d, weights.wNear, weights.wFar) - IntegerValue(n, d, weights.fixedFar);
            if (excess == 0) continue;
            if (excess != 1 && excess != -1) return;
            int& row = excess == 1 ? plusRow : minusRow;
            if (row < 0) {
                if (listed == LineWeights::kMaxListed) return;
                row = listed++;
                const auto bit = static_cast<std::uint8_t>(1u << row);
                listing.differenceBits[d < 0 ? 1 : 0][std::abs(d)] |= bit;
                listing.rowDifference[row] = static_cast<std::int16_t>(d);
                (d < 0 ? below : above) = true;
                listing.largestListed = std::max(listing.largestListed, std::abs(d));
                listing.smallestListed = std::min(listing.smallestListed, std::abs(d));
                (excess == 1 ? listing.plusRows : listing.minusRows) |= bit;
            }
            listing.levelBits[n] = static_cast<std::uint8_t>(listing.levelBits[n] | 1u << row);
            listing.rowLevels[row][n / 8] = static_cast<std::uint8_t>(listing.rowLevels[row][n / 8] | 1u << n % 8);
        }
    }
    listing.listed = listed;
    if (listing.minusRows == 0 && above != below) listing.oneSidedSign = above ? 1 : -1;
    ListByRemainder(listing);
    weights = listing;
}

/* The integer form with fixedFar for weights that sum to exactly 1: Integer when it is exact for
   every pair of levels, otherwise Checked with the narrowest window that holds every difference
   it gets wrong, and those differences listed where the list holds them. */
LineWeights IntegerForm(double wNear, double wFar, std::int32_t fixedFar) {
    LineWeights weights;
    weights.wNear = wNear;
    weights.wFar = wFar;
    weights.fixedFar = static_cast<std::int16_t>(fixedFar);
    weights.form = LineWeights::Form::Integer;
    // |d| <= 255 fixed-point steps of error, one more for the double rounding (below 1e-8 of a step).
    const double error = std::fabs(static_cast<double>(fixedFar) - wFar * kFixedOne) * 255.0;
    const auto margin = static_cast<std::int32_t>(std::ceil(error)) + 1;
    std::int32_t low = kFixedOne, high = -kFixedOne;
    for (std::int32_t d = -255; d <= 255; ++d) {
        // Further than the margin from a half, the integer form is exact for every near level.
        if (!InWindow(d, fixedFar, margin, 2 * margin) || !IntegerFormDiffers(d, fixedFar, wNear, wFar)) continue;
        const std::int32_t fraction = FixedFraction(d, fixedFar);
        const std::int32_t fromHalf = fraction < kFixedOne / 2 ? fraction : fraction - kFixedOne;
        low = std::min(low, fromHalf);
        high = std::max(high, fromHalf);
    }
    if (low <= high) {
        weights.form = LineWeights::Form::Checked;
        weights.margin = static_cast<std::int16_t>(-low & (kFixedOne - 1));
        weights.window = static_cast<std::int16_t>(high - low + 1);
        ListDifferences(weights);
    }
    return weights;
}

/* How much the kernels pay for a form: nothing for Integer, a correction per listed difference,
   most for double arithmetic in a window, the more the wider it is. */
double FormCost(const LineWeights& weights) {
    if (weights.form == LineWeights::Form::Integer) return 0.0;
    if (weights.listed > 0) return 1.0 + weights.listed;
    return 100.0 + weights.window;
}

/* The integer form for weights that sum to exactly 1: the rounded fixed-point weight, or a
   neighbour of it when that one costs the kernels less. */
LineWeights ChooseIntegerForm(double wNear, double wFar) {
    const auto rounded = static_cast<std::int32_t>(std::lround(wFar * kFixedOne));
    LineWeights best = IntegerForm(wNear, wFar, rounded);
    for (std::int32_t fixedFar : {rounded - 1, rounded + 1}) {
        if (best.form == LineWeights::Form::Integer) break;
        if (fixedFar < 0 || fixedFar >= kFixedOne) continue;
        const LineWeights candidate = IntegerForm(wNear, wFar, fixedFar);
        if (FormCost(candidate) < FormCost(best)) best = candidate;
    }
    return best;
}

/* The last weights prepared on this thread: an image's translations share a few of them. */
LineWeights RememberedIntegerForm(double wNear, double wFar) {
    constexpr std::size_t kRemembered = 8;
    thread_local LineWeights remembered[kRemembered];
    thread_local std::size_t next = 0;
    for (const LineWeights& w : remembered) {
        if (w.form != LineWeights::Form::Double && w.wNear == wNear && w.wFar == wFar) return w;
    }
    const LineWeights chosen = ChooseIntegerForm(wNear, wFar);
    remembered[next] = chosen;
    next = (next + 1) % kRemembered;
    return chosen;
}

} // namespace

KernelWidth UsableKernelWidth() { return std::max(OfferedKernelWidth(), limit); }

void LimitKernelWidth(KernelWidth width) { limit = width; }

LineWeights PrepareLineWeights(double wNear, double wFar) {
    const KernelWidth width = UsableKernelWidth();
    LineWeights weights;
    weights.wNear = wNear;
    weights.wFar = wFar;
    weights.width = width;
    if (width == KernelWidth::Narrow || !SumIsExactlyOne(wNear, wFar) || !(wFar >= 0.0)) return weights;
    const double scaled = wFar * kFixedOne;
    if (std::lround(scaled) >= kFixedOne) return weights;
    if (static_cast<double>(std::lround(scaled)) == scaled) {
        // wFar = F / 2^15: the double arithmetic is exact, and so is the integer form.
        weights.fixedFar = static_cast<std::int16_t>(std::lround(scaled));
        weights.form = LineWeights::Form::Integer;
        return weights;
    }
    weights = RememberedIntegerForm(wNear, wFar);
    weights.width = width;
    return weights;
}

void InterpolateLineNarrow(const std::uint8_t* near, const std::uint8_t* far, double wNear, double wFar,
                           std::uint8_t* out, std::size_t n) {
    const __m128d wn = _mm_set1_pd(wNear);
    const __m128d wf = _mm_set1_pd(wFar);
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        __m128d nearLow, nearHigh, farLow, farHigh;
        LoadFour(near + i, nearLow, nearHigh);
        LoadFour(far + i, farLow, farHigh);
        const __m128i low = Interpolate(nearLow, farLow, wn, wf);
        const __m128i high = Interpolate(nearHigh, farHigh, wn, wf);
        // Lanes 0, 1 of each hold the values; saturation to 255 is the kernel's upper bound.
        const __m128i ints = _mm_unpacklo_epi64(low, high);
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(ints, ints), _mm_setzero_si128());
        const std::int32_t four = _mm_cvtsi128_si32(bytes);
        __builtin_memcpy(out + i, &four, sizeof four);
    }
    for (; i < n; ++i) out[i] = InterpolatePixel(near[i], far[i], wNear, wFar);
}

void InterpolateLine(const std::uint8_t* near, const std::uint8_t* far, const LineWeights& weights,
                     std::uint8_t* out, std::size_t n) {
    if (weights.form != LineWeights::Form::Double) {
        InterpolateLineFixed(near, far, weights, out, n);
    } else if (weights.width != KernelWidth::Narrow) {
        InterpolateLineWide(near, far, weights.wNear, weights.wFar, out, n);
    } else {
        InterpolateLineNarrow(near, far, weights.wNear, weights.wFar, out, n);
    }
}

namespace {

/* The one-pass difference where a weight takes the double arithmetic: each copy's line made into a
   buffer, then the minimum of the differences. Kept apart so that the integer forms' calls, made
   for every line segment, need no buffers. */
[[gnu::noinline]] void InterpolatedMinDifferenceInBuffers(const std::uint8_t* c, const std::uint8_t* aNear,
                                                          const std::uint8_t* aFar, const LineWeights& aWeights,
                                                          const std::uint8_t* bNear, const std::uint8_t* bFar,
                                                          const LineWeights& bWeights, std::uint8_t* out,
                                                          std::size_t n) {
    constexpr std::size_t kChunk = 1024;
    std::uint8_t a[kChunk], b[kChunk];
    for (std::size_t i = 0; i < n; i += kChunk) {
        const std::size_t count = std::min(kChunk, n - i);
        InterpolateLine(aNear + i, aFar + i, aWeights, a, count);
        InterpolateLine(bNear + i, bFar + i, bWeights, b, count);
        MinAbsDifference(c + i, a, b, out + i, count);
    }
}

/* True when both weights take the 512-bit kernel. */
bool InWidestKernel(const LineWeights& aWeights, const LineWeights& bWeights) {
    return aWeights.form != LineWeights::Form::Double && bWeights.form != LineWeights::Form::Double &&
           aWeights.width == KernelWidth::Widest && bWeights.width == KernelWidth::Widest;
}

} // namespace

void InterpolatedMinDifference(const std::uint8_t* c, const std::uint8_t* aNear, const std::uint8_t* aFar,
                               const LineWeights& aWeights, const std::uint8_t* bNear, const std::uint8_t* bFar,
                               const LineWeights& bWeights, std::uint8_t* out, std::size_t n) {
    if (InWidestKernel(aWeights, bWeights)) {
        InterpolatedMinDifferenceFixed512(c, aNear, aFar, aWeights, bNear, bFar, bWeights, out, n);
    } else if (aWeights.form == LineWeights::Form::Double || bWeights.form == LineWeights::Form::Double) {
        InterpolatedMinDifferenceInBuffers(c, aNear, aFar, aWeights, bNear, bFar, bWeights, out, n);
    } else {
        InterpolatedMinDifferenceFixed(c, aNear, aFar, aWeights, bNear, bFar, bWeights, out, n);
    }
}

void InterpolatedMinDifferenceRows(const std::uint8_t* c, const std::uint8_t* aNear, const std::uint8_t* aFar,
                                   const LineWeights& aWeights, const std::uint8_t* bNear, const std::uint8_t* bFar,
                                   const LineWeights& bWeights, std::uint8_t* out, std::size_t n,
                                   const LineSteps& steps) {
    if (InWidestKernel(aWeights, bWeights)) {
        InterpolatedMinDifferenceRows512(c, aNear, aFar, aWeights, bNear, bFar, bWeights, out, n, steps);
        return;
    }
    for (std::size_t k = 0; k < steps.rows; ++k) {
        const std::ptrdiff_t in = static_cast<std::ptrdiff_t>(k) * steps.inStride;
        InterpolatedMinDifference(c + in, aNear + in, aFar + in, aWeights, bNear + in, bFar + in, bWeights,
                                  out + static_cast<std::ptrdiff_t>(k) * steps.outStride, n);
    }
}

} // namespace ImagingLibrary::detail
