// The two-tap interpolation of a line of pixels, as the bilinear translation computes it along one
// axis: out[i] = min(255, floor(wNear * near[i] + wFar * far[i] + 0.5)), every product and the sum
// rounded to double as written.
//
// Where the two weights sum to exactly 1, the value is near + floor(wFar * (far - near) + 0.5)
// in exact arithmetic, and the double rounding can only change it where wFar * (far - near) lies
// within about 1e-13 of a half. The line kernel then computes near + ((d * F + 2^14) >> 15) in
// 16-bit integers (d = far - near, F = wFar * 2^15 rounded), which differs from the exact value
// by at most 255 * |F / 2^15 - wFar| and so is exact whenever d * F lies further than that from a
// half. The weights are checked once for every d from -255 to 255: when no d comes that close,
// the integer form is used throughout; otherwise each group of pixels where one comes close is
// made with double arithmetic. When wFar is F / 2^15 exactly, every double operation is exact
// and the integer form is exact for every d. Either way the result is that of the double
// arithmetic, bit for bit.
#ifndef VELLUMOR_IMAGING_INTERPOLATION_KERNEL_H
#define VELLUMOR_IMAGING_INTERPOLATION_KERNEL_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace ImagingLibrary::detail {

/* The weights of one interpolation and how the line kernel computes with them. */
struct LineWeights {
    enum class Form {
        Double,   // double arithmetic only (weights that do not sum to exactly 1, or no AVX2)
        Checked,  // the integer form, with double arithmetic where a pixel comes close to a half
        Integer,  // the integer form everywhere: it is exact for every pair of grey levels
    };
    double wNear = 0.0;
    double wFar = 0.0;
    Form form = Form::Double;
    std::int16_t fixedFar = 0;  // F = wFar * 2^15, rounded
    std::int16_t margin = 0;    // fixed-point fractions closer than this to a half are checked
};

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
/* The same in one pass with 256-bit vectors for weights of the integer forms; only on a processor
   with AVX2. Groups of pixels that a Checked form finds close to a half go through InterpolateLine. */
void InterpolatedMinDifferenceFixed(const std::uint8_t* c, const std::uint8_t* aNear, const std::uint8_t* aFar,
                                    const LineWeights& aWeights, const std::uint8_t* bNear,
                                    const std::uint8_t* bFar, const LineWeights& bWeights, std::uint8_t* out,
                                    std::size_t n);

/* The same with 512-bit vectors; only on a processor with AVX-512BW. */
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

/* The fixed-point fraction of d * F + 2^14, whose integer part the integer form adds to near; it
   is close to a half of the interpolation when it lies within margin of 0 (mod 2^15). Written as
   the vector kernel tests it. */
inline bool NearHalf(std::int32_t d, std::int32_t fixedFar, std::int32_t margin) {
    const std::int32_t fraction = (d * fixedFar + kFixedOne / 2) & (kFixedOne - 1);
    return ((fraction + margin) & (kFixedOne - 1)) < 2 * margin;
}

} // namespace ImagingLibrary::detail

#endif
