// The two-tap interpolation of a line of pixels, as the bilinear translation computes it along one
// axis: out[i] = min(255, floor(wNear * near[i] + wFar * far[i] + 0.5)), every product and the sum
// rounded to double as written.
//
// Where the two weights sum to exactly 1, the value is near + floor(wFar * (far - near) + 0.5)
// in exact arithmetic, and the double rounding can only change it where wFar * (far - near) lies
// within about 1e-13 of a half. The line kernel then computes near + ((d * F + 2^14) >> 15) in
// 16-bit integers (d = far - near, F a 15-bit fixed-point wFar), which differs from the exact
// value by at most 255 * |F / 2^15 - wFar| and so is exact whenever d * F lies further than that
// from a half. F is chosen among the nearest fixed-point weights, and the differences d that
// come that close are checked once, against the double arithmetic for every near level: they are
// the ones whose fixed-point fraction falls in a narrow window. Where the double arithmetic
// differs by one from the integer form for a few such d (a weight whose fraction makes exact
// halves, such as 0.3 at d = 5, where the double rounding goes up or down with the levels), the
// weights list them with one correction bit per near level, which the vector kernels apply
// without any double arithmetic. Only where the list cannot hold them (and in the 256-bit kernel
// where every listed d is large, so that few pixels meet one) do the pixels in the window take
// the double arithmetic. When no d differs, the integer form is used throughout. Either way the
// result is that of the double arithmetic, bit for bit.
#ifndef VELLUMOR_IMAGING_INTERPOLATION_KERNEL_H
#define VELLUMOR_IMAGING_INTERPOLATION_KERNEL_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace ImagingLibrary::detail {

/* The vector kernels a processor offers, widest first; tests can ask for a narrower one. */
enum class KernelWidth { Widest, Wide, Narrow };

/* The weights of one interpolation and how the line kernel computes with them. */
struct LineWeights {
    enum class Form {
        Double,   // double arithmetic only (weights that do not sum to exactly 1, or no AVX2)
        Checked,  // the integer form, corrected from the list or in double where a pixel comes close to a half
        Integer,  // the integer form everywhere: it is exact for every pair of grey levels
    };
    double wNear = 0.0;
    double wFar = 0.0;
    Form form = Form::Double;
    KernelWidth width = KernelWidth::Narrow;  // the kernels the weights were prepared for
    std::int16_t fixedFar = 0;  // F, close to wFar * 2^15
    std::int16_t margin = 0;    // Checked: d is in the window when (FixedFraction + margin) mod 2^15 < window
    std::int16_t window = 0;
    // Checked: the differences d for which the integer form is wrong at some near level, listed in at
    // most kMaxListed rows: a difference takes a row for the levels where the double arithmetic gives
    // one more (a bit of plusRows) and one for those where it gives one less (minusRows). Bit k of
    // differenceBits[0][d] (d > 0) or differenceBits[1][-d] (d < 0) is set where d takes row k, and
    // bit k of levelBits[n] where row k's correction applies at near level n. listed = 0: the
    // kernels take the double arithmetic in the window instead. oneSidedSign: +1 or -1 where every
    // listed difference has that sign and every correction is one more, 0 otherwise; largestListed
    // and smallestListed: the largest and smallest |d| listed.
    static constexpr int kMaxListed = 8;
    int listed = 0;
    int oneSidedSign = 0;
    int largestListed = 0;
    int smallestListed = 256;
    std::uint8_t plusRows = 0, minusRows = 0;
    std::uint8_t differenceBits[2][256] = {};
    // The same bits found by |d| mod 64, for a sign s whose listed |d| all differ mod 64
    // (byRemainder[s]): remainderDifference[s][r] is the listed |d| with remainder r (where none is,
    // a number with another remainder), and remainderBits[s][r] its bits.
    bool byRemainder[2] = {};
    std::uint8_t remainderDifference[2][64] = {};
    std::uint8_t remainderBits[2][64] = {};
    std::uint8_t levelBits[256] = {};
    // The same rows one by one: row k is that of the difference rowDifference[k], and applies at
    // near level n where bit n % 8 of rowLevels[k][n / 8] is set.
    std::int16_t rowDifference[kMaxListed] = {};
    std::uint8_t rowLevels[kMaxListed][32] = {};
};

/* True when the weights list a difference common between neighbouring levels (|d| up to 16), so
   that most groups of pixels meet one; where every listed difference is larger, few do. */
inline bool ListsCommonDifference(const LineWeights& weights) {
    constexpr int kCommonDifference = 16;
    return weights.listed > 0 && weights.smallestListed <= kCommonDifference;
}

/* The widest kernel this processor offers, or the narrower one last asked for with LimitKernelWidth. */
KernelWidth UsableKernelWidth();
/* Keeps the kernels to width or narrower on this thread (weights prepared before apply to the width
   they were prepared for); KernelWidth::Widest lifts the limit. */
void LimitKernelWidth(KernelWidth width);

/* The weights and the form the kernel uses with them on this processor. */
LineWeights PrepareLineWeights(double wNear, double wFar);

/* The kernel above for i < n; out overlaps neither input. */
void InterpolateLine(const std::uint8_t* near, const std::uint8_t* far, const LineWeights& weights,
                     std::uint8_t* out, std::size_t n);

/* Double arithmetic only, with 128-bit vectors, on every processor. */
void InterpolateLineNarrow(const std::uint8_t* near, const std::uint8_t* far, double wNear, double wFar,
                           std::uint8_t* out, std::size_t n);
/* Double arithmetic only, with 256-bit vectors; only on a processor with AVX2. */
void InterpolateLineWide(const std::uint8_t* near, const std::uint8_t* far, double wNear, double wFar,
                         std::uint8_t* out, std::size_t n);
/* The integer form of Checked or Integer weights with 256-bit vectors; only on a processor with AVX2. */
void InterpolateLineFixed(const std::uint8_t* near, const std::uint8_t* far, const LineWeights& weights,
                          std::uint8_t* out, std::size_t n);

/* out[i] = min(|c[i] - A[i]|, |c[i] - B[i]|) where A and B are the kernel's interpolations of
   (aNear, aFar) with aWeights and of (bNear, bFar) with bWeights; out overlaps no input. */
void InterpolatedMinDifference(const std::uint8_t* c, const std::uint8_t* aNear, const std::uint8_t* aFar,
                               const LineWeights& aWeights, const std::uint8_t* bNear, const std::uint8_t* bFar,
                               const LineWeights& bWeights, std::uint8_t* out, std::size_t n);
/* Lines of an image taken in one call: line k of every input at its pointer plus k * inStride, of
   out at out plus k * outStride. */
struct LineSteps {
    std::ptrdiff_t inStride = 0, outStride = 0;
    std::size_t rows = 1;
    bool fetchAhead = false;  // each line's next line is fetched into the cache while it is compared
};

/* The same for steps.rows lines at once. */
void InterpolatedMinDifferenceRows(const std::uint8_t* c, const std::uint8_t* aNear, const std::uint8_t* aFar,
                                   const LineWeights& aWeights, const std::uint8_t* bNear, const std::uint8_t* bFar,
                                   const LineWeights& bWeights, std::uint8_t* out, std::size_t n,
                                   const LineSteps& steps);

/* The same in one pass with 256-bit vectors for weights of the integer forms; only on a processor
   with AVX2. Groups of pixels that a Checked form finds close to a half go through InterpolateLine. */
void InterpolatedMinDifferenceFixed(const std::uint8_t* c, const std::uint8_t* aNear, const std::uint8_t* aFar,
                                    const LineWeights& aWeights, const std::uint8_t* bNear,
                                    const std::uint8_t* bFar, const LineWeights& bWeights, std::uint8_t* out,
                                    std::size_t n);

/* The same with 512-bit vectors, for one line and for rows lines; only on a processor with AVX-512BW
   and VBMI. */
void InterpolatedMinDifferenceRows512(const std::uint8_t* c, const std::uint8_t* aNear, const std::uint8_t* aFar,
                                      const LineWeights& aWeights, const std::uint8_t* bNear,
                                      const std::uint8_t* bFar, const LineWeights& bWeights, std::uint8_t* out,
                                      std::size_t n, const LineSteps& steps);
void InterpolatedMinDifferenceFixed512(const std::uint8_t* c, const std::uint8_t* aNear, const std::uint8_t* aFar,
                                       const LineWeights& aWeights, const std::uint8_t* bNear,
                                       const std::uint8_t* bFar, const LineWeights& bWeights, std::uint8_t* out,
                                       std::size_t n);

/* One pixel of the kernel, in double arithmetic. */
inline std::uint8_t InterpolatePixel(std::uint8_t near, std::uint8_t far, double wNear, double wFar) {
    const double value = wNear * near + wFar * far;
    return static_cast<std::uint8_t>(std::min(255.0, std::floor(value + 0.5)));
}

/* Scale of the integer form's fixed-point weight. */
constexpr int kFixedBits = 15;
constexpr std::int32_t kFixedOne = 1 << kFixedBits;

/* The fixed-point fraction of d * F + 2^14, whose integer part the integer form adds to near; its
   key (fraction + margin) mod 2^15 lies in the window of a Checked form when it is below window.
   Written as the vector kernels compute them. */
inline std::int32_t FixedFraction(std::int32_t d, std::int32_t fixedFar) {
    return (d * fixedFar + kFixedOne / 2) & (kFixedOne - 1);
}
inline std::int32_t WindowKey(std::int32_t d, std::int32_t fixedFar, std::int32_t margin) {
    return (FixedFraction(d, fixedFar) + margin) & (kFixedOne - 1);
}
inline bool InWindow(std::int32_t d, std::int32_t fixedFar, std::int32_t margin, std::int32_t window) {
    return WindowKey(d, fixedFar, margin) < window;
}

} // namespace ImagingLibrary::detail

#endif
