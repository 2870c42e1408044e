/*
 * Computes per-pixel results over one row, in blocks of sixteen bytes with SSE2 and then byte by
 * byte for the last n % 16, so both loops of a kernel must keep giving the same values.
 */
#include "PixelKernels.h"

#include <emmintrin.h>

namespace ImagingLibrary::detail {
namespace {

inline __m128i Load(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store(std::uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// Saturating subtraction gives 0 in the direction that would go negative, so the OR keeps the
// other: for 10 and 250, 0 | 240 = 240.
inline __m128i AbsDiff(__m128i a, __m128i b) { return _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a)); }

inline std::uint8_t AbsDiff(std::uint8_t a, std::uint8_t b) {
    return static_cast<std::uint8_t>(a > b ? a - b : b - a);
}

} // namespace

void MinAbsDifference(const std::uint8_t* c, const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out,
                      std::size_t n) {
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i centre = Load(c + i);
        Store(out + i, _mm_min_epu8(AbsDiff(centre, Load(a + i)), AbsDiff(centre, Load(b + i))));
    }
    for (; i < n; ++i) {
        const std::uint8_t first = AbsDiff(c[i], a[i]);
        const std::uint8_t second = AbsDiff(c[i], b[i]);
        out[i] = first < second ? first : second;
    }
}

void MarkInterval(const std::uint8_t* in, std::uint8_t* out, std::size_t n, std::uint8_t first,
                  std::uint8_t last, bool inverted) {
    const __m128i low = _mm_set1_epi8(static_cast<char>(first));
    const __m128i high = _mm_set1_epi8(static_cast<char>(last));
    const __m128i flip = inverted ? _mm_set1_epi8(-1) : _mm_setzero_si128();
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i v = Load(in + i);
        // SSE2 compares bytes only as signed for order, so v >= low is tested as max(v, low) == v,
        // which stays right above 127.
        const __m128i aboveLow = _mm_cmpeq_epi8(_mm_max_epu8(v, low), v);
        const __m128i belowHigh = _mm_cmpeq_epi8(_mm_min_epu8(v, high), v);
        // The masks are already 255 or 0 per byte; XOR with all ones swaps them.
        Store(out + i, _mm_xor_si128(_mm_and_si128(aboveLow, belowHigh), flip));
    }
    for (; i < n; ++i) {
        const bool inside = in[i] >= first && in[i] <= last;
        // With first > last nothing is inside: all 0, or all 255 when inverted.
        out[i] = inside != inverted ? 255 : 0;
    }
}

} // namespace ImagingLibrary::detail
