// The arithmetic limit of this core for the network's kind of arithmetic:
// float multiplies each followed by a separate add (the build forbids fused
// multiply-adds), on independent chains so that only throughput counts.
// Items are multiply-adds. "sse" uses the 4-wide vectors of the baseline
// instruction set the libraries are built for; "avx2" the 8-wide ones when the
// processor has them.
#include <cstdint>

#include <benchmark/benchmark.h>

namespace {

constexpr int kChains = 12;     // covers the latency of a multiply then an add on two pipes each
constexpr int kRounds = 4096;

typedef float Float4 __attribute__((vector_size(16)));
typedef float Float8 __attribute__((vector_size(32)));

void PeakSse(benchmark::State& state) {
    Float4 acc[kChains];
    for (int c = 0; c < kChains; ++c) acc[c] = Float4{} + static_cast<float>(c);
    const Float4 m = Float4{} + 0.999f;
    const Float4 a = Float4{} + 0.001f;
    for (auto _ : state) {
        for (int r = 0; r < kRounds; ++r) {
            for (int c = 0; c < kChains; ++c) acc[c] = acc[c] * m + a;
        }
        benchmark::DoNotOptimize(acc);
    }
    state.SetItemsProcessed(state.iterations() * kRounds * kChains * 4);
}

/* Rounds of 8-wide multiply-adds; false when the processor lacks AVX2. */
__attribute__((target("avx2"))) std::int64_t MulAddRoundsAvx2(benchmark::State& state) {
    Float8 acc[kChains];
    for (int c = 0; c < kChains; ++c) acc[c] = Float8{} + static_cast<float>(c);
    const Float8 m = Float8{} + 0.999f;
    const Float8 a = Float8{} + 0.001f;
    for (auto _ : state) {
        for (int r = 0; r < kRounds; ++r) {
            for (int c = 0; c < kChains; ++c) acc[c] = acc[c] * m + a;
        }
        benchmark::DoNotOptimize(acc);
    }
    float sink = 0.0f;
    for (int c = 0; c < kChains; ++c) sink += acc[c][0];
    return static_cast<std::int64_t>(sink >= 0.0f);
}

void PeakAvx2(benchmark::State& state) {
    if (!__builtin_cpu_supports("avx2")) {
        state.SkipWithError("no AVX2 on this processor");
        return;
    }
    benchmark::DoNotOptimize(MulAddRoundsAvx2(state));
    state.SetItemsProcessed(state.iterations() * kRounds * kChains * 8);
}

} // namespace

BENCHMARK(PeakSse)->Name("Peak/mul_add/sse")->UseRealTime();
BENCHMARK(PeakAvx2)->Name("Peak/mul_add/avx2")->UseRealTime();
