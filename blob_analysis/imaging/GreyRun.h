// The grey values of one run of a blob: the sums and extremes that the grey features of the
// difference image and of the original image are both made from.
#ifndef VELLUMOR_IMAGING_GREY_RUN_H
#define VELLUMOR_IMAGING_GREY_RUN_H

#include <algorithm>
#include <cstdint>

#include <opencv2/core.hpp>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ImagingLibrary::detail {

/* Adds the grey values of row y from column x0 to x1 of the 8-bit image to one label's sum, sum of
   squares and extremes; pixels beyond the image count as 0. Returns the last column of the run
   inside the image, below x0 when none is. */
inline int AddGreyRun(const cv::Mat& image, int y, int x0, int x1, std::int64_t& sum, std::int64_t& sumSquared,
                      int& minimum, int& maximum) {
    const int covered = y < image.rows ? std::min(x1, image.cols - 1) : x0 - 1;
    if (covered < x1) minimum = 0;
    if (covered < x0) return covered;
    const std::uint8_t* row = image.ptr<std::uint8_t>(y);
#if defined(__SSE2__)
    // A short run with 16 pixels of its row from its start: the sums and extremes of one vector
    // with the pixels outside the run masked, whatever its length.
    if (covered - x0 < 16 && x0 + 16 <= image.cols) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i inRun = _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(covered - x0 + 1)),
                                             _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
        const __m128i v = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x0)), inRun);
        const __m128i sums = _mm_sad_epu8(v, zero);
        const __m128i low = _mm_unpacklo_epi8(v, zero);
        const __m128i high = _mm_unpackhi_epi8(v, zero);
        __m128i squares = _mm_add_epi32(_mm_madd_epi16(low, low), _mm_madd_epi16(high, high));
        squares = _mm_add_epi32(squares, _mm_srli_si128(squares, 8));
        squares = _mm_add_epi32(squares, _mm_srli_si128(squares, 4));
        __m128i smallest = _mm_or_si128(v, _mm_andnot_si128(inRun, _mm_set1_epi8(static_cast<char>(0xFF))));
        __m128i largest = v;
        smallest = _mm_min_epu8(smallest, _mm_srli_si128(smallest, 8));
        smallest = _mm_min_epu8(smallest, _mm_srli_si128(smallest, 4));
        smallest = _mm_min_epu8(smallest, _mm_srli_si128(smallest, 2));
        smallest = _mm_min_epu8(smallest, _mm_srli_si128(smallest, 1));
        largest = _mm_max_epu8(largest, _mm_srli_si128(largest, 8));
        largest = _mm_max_epu8(largest, _mm_srli_si128(largest, 4));
        largest = _mm_max_epu8(largest, _mm_srli_si128(largest, 2));
        largest = _mm_max_epu8(largest, _mm_srli_si128(largest, 1));
        sum += _mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4);
        sumSquared += _mm_cvtsi128_si32(squares);
        minimum = std::min(minimum, _mm_cvtsi128_si32(smallest) & 0xFF);
        maximum = std::max(maximum, _mm_cvtsi128_si32(largest) & 0xFF);
        return covered;
    }
#endif
    std::int64_t s = 0;
    std::int64_t s2 = 0;
    int lo = minimum;
    int hi = maximum;
    for (int x = x0; x <= covered; ++x) {
        const int v = row[x];
        s += v;
        s2 += v * v;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    sum += s;
    sumSquared += s2;
    minimum = lo;
    maximum = hi;
    return covered;
}

}  // namespace ImagingLibrary::detail

#endif
