// The histogram's window counting with 32-byte vectors, built for AVX2.
#include "HistogramKernel.h"

namespace ImagingLibrary::detail {
namespace {

// The vector operations that WindowCounter is built on, 32 pixels a step: its flush after 255
// vectors thus comes after at most 8160 pixels counted in the window.
struct Avx2 {
    using Vec = __m256i;
    static constexpr std::size_t kBytes = 32;
    static Vec Load(const std::uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static Vec Set(int v) { return _mm256_set1_epi8(static_cast<char>(v)); }
    static Vec Sub(Vec a, Vec b) { return _mm256_sub_epi8(a, b); }
    static Vec And(Vec a, Vec b) { return _mm256_and_si256(a, b); }
    // A matching byte becomes 0xFF, which is -1, so the counter's subtraction adds one for it.
    static Vec Equal(Vec a, Vec b) { return _mm256_cmpeq_epi8(a, b); }
    static bool AllZero(Vec a) { return _mm256_testz_si256(a, a) != 0; }
    // The sum of absolute differences from zero leaves one 64-bit sum per 8 bytes, at most 8 * 255
    // = 2040 each, so nothing overflows.
    static std::uint64_t SumBytes(Vec a) {
        const __m256i sums = _mm256_sad_epu8(a, _mm256_setzero_si256());
        return static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 0)) + static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 1)) +
               static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 2)) + static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 3));
    }
};

} // namespace

void CountWindowWide(int base, const std::uint8_t* const* rows, int rowCount, std::size_t width, WideCounts& wide) {
    CountWindow<Avx2>(base, rowCount, width, [rows](int y) { return rows[y]; }, wide);
}

} // namespace ImagingLibrary::detail
