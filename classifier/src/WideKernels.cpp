#include "WideKernels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <immintrin.h>

namespace cindrel {
namespace {

#define CINDREL_WIDE __attribute__((target("avx")))

constexpr int kLanes = 8;
constexpr int kVectors = (kMaxUnits + kLanes - 1) / kLanes;

/* Mask of the lanes of the vector starting at unit first that lie below count. */
CINDREL_WIDE __m256i LanesBelow(int first, int count) {
    const __m256i index = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i limit = _mm256_set1_epi32(count - first);
    // index < limit, done with AVX's float compare on the exact small integers
    return _mm256_castps_si256(_mm256_cmp_ps(_mm256_cvtepi32_ps(index), _mm256_cvtepi32_ps(limit), _CMP_LT_OQ));
}

/* sums[t] = sum over f of in[f] * weights[f][t], in ascending f, for the vectors units 0..8V-1
   (lanes at and beyond to neither read nor written). V is fixed so the sums stay in registers. */
template <int V>
CINDREL_WIDE void Sums(const float* in, int from, const float (*weights)[kMaxUnits], int to, float* sums) {
    __m256 acc[V];
    for (int v = 0; v < V; ++v) acc[v] = _mm256_setzero_ps();
    const __m256i tail = LanesBelow((V - 1) * kLanes, to);
    for (int f = 0; f < from; ++f) {
        const __m256 value = _mm256_set1_ps(in[f]);
        const float* row = weights[f];
        for (int v = 0; v + 1 < V; ++v)
            acc[v] = _mm256_add_ps(acc[v], _mm256_mul_ps(value, _mm256_loadu_ps(row + v * kLanes)));
        acc[V - 1] = _mm256_add_ps(acc[V - 1], _mm256_mul_ps(value, _mm256_maskload_ps(row + (V - 1) * kLanes, tail)));
    }
    for (int v = 0; v + 1 < V; ++v) _mm256_storeu_ps(sums + v * kLanes, acc[v]);
    _mm256_maskstore_ps(sums + (V - 1) * kLanes, tail, acc[V - 1]);
}

CINDREL_WIDE void SumsOf(const float* in, int from, const float (*weights)[kMaxUnits], int to, float* sums) {
    switch ((to + kLanes - 1) / kLanes) {
    case 1: Sums<1>(in, from, weights, to, sums); break;
    case 2: Sums<2>(in, from, weights, to, sums); break;
    case 3: Sums<3>(in, from, weights, to, sums); break;
    case 4: Sums<4>(in, from, weights, to, sums); break;
    case 5: Sums<5>(in, from, weights, to, sums); break;
    case 6: Sums<6>(in, from, weights, to, sums); break;
    default: Sums<kVectors>(in, from, weights, to, sums); break;
    }
}

/* out[t] = float(1.0 / (1.0 + exp(-double(sums[t] - thresholds[t])))) for t < to; the exp is the
   library's double exp, one unit at a time, the rest four units at a time. */
CINDREL_WIDE void Sigmoids(const float* sums, const float* thresholds, int to, float* out) {
    alignas(32) double power[kVectors * kLanes];
    for (int t = 0; t < to; ++t) power[t] = std::exp(-static_cast<double>(sums[t] - thresholds[t]));
    const __m256d one = _mm256_set1_pd(1.0);
    int t = 0;
    for (; t + 4 <= to; t += 4)
        _mm_storeu_ps(out + t, _mm256_cvtpd_ps(_mm256_div_pd(one, _mm256_add_pd(one, _mm256_load_pd(power + t)))));
    for (; t < to; ++t) out[t] = static_cast<float>(1.0 / (1.0 + power[t]));
}

}  // namespace

bool WideKernelsAvailable() {
    static const bool available = __builtin_cpu_supports("avx");
    return available;
}

CINDREL_WIDE void LayerWide(const float* in, int from, const float (*weights)[kMaxUnits], const float* thresholds,
                            int to, float* out) {
    float sums[kVectors * kLanes];
    SumsOf(in, from, weights, to, sums);
    Sigmoids(sums, thresholds, to, out);
}

CINDREL_WIDE void UpdateWeightsWide(float (*weight)[kMaxUnits], float (*delta)[kMaxUnits], const float* feed,
                                    int from, const double* step, int to) {
    for (int f = 0; f < from; ++f) {
        const double value = feed[f];
        const __m256d wideValue = _mm256_set1_pd(value);
        float* w = weight[f];
        float* d = delta[f];
        // The units before the first 32-byte boundary of the row one by one, so that the wide
        // stores do not straddle cache lines.
        const int head = std::min(to, static_cast<int>((32 - reinterpret_cast<std::uintptr_t>(w) % 32) % 32 / 4));
        int t = 0;
        for (; t < head; ++t) {
            d[t] = static_cast<float>(step[t] * value);
            w[t] += d[t];
        }
        for (; t + 8 <= to; t += 8) {
            const __m256 old = _mm256_loadu_ps(w + t);
            const __m128 low = _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_loadu_pd(step + t), wideValue));
            const __m128 high = _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_loadu_pd(step + t + 4), wideValue));
            const __m256 change = _mm256_insertf128_ps(_mm256_castps128_ps256(low), high, 1);
            _mm256_storeu_ps(w + t, _mm256_add_ps(old, change));
            _mm256_storeu_ps(d + t, change);
        }
        for (; t + 4 <= to; t += 4) {
            const __m128 old = _mm_loadu_ps(w + t);
            const __m128 change = _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_loadu_pd(step + t), wideValue));
            _mm_storeu_ps(w + t, _mm_add_ps(old, change));
            _mm_storeu_ps(d + t, change);
        }
        for (; t < to; ++t) {
            d[t] = static_cast<float>(step[t] * value);
            w[t] += d[t];
        }
    }
}

}  // namespace cindrel
