// processBlock cost of the whole chain: ns per stereo sample and per-call percentiles.
//   build/benchmarks/orvane_bench --benchmark_filter=Chain
#include "benchmarks/BenchSupport.h"

namespace
{
using namespace kaldra::bench;

// Puts each switch in switchIds at the same value, so the two registered cases bracket the chain's
// cost.
void chainBenchmark (benchmark::State& state, bool allOn)
{
    const double rate = (double) state.range (0);
    const int block = (int) state.range (1);
    auto p = std::make_unique<KaldraMasterProcessor>();
    // Written before runProcessor gets the processor, so the run starts in the chosen state.
    for (auto* id : switchIds)
        setPlain (*p, id, allOn ? 1.0f : 0.0f);
    runProcessor (state, *p, rate, block);
}

void Chain_AllOff (benchmark::State& state) { chainBenchmark (state, false); }
void Chain_AllOn (benchmark::State& state) { chainBenchmark (state, true); }

void chainArgs (benchmark::internal::Benchmark* b)
{
    // Four rates by four block sizes give 16 cases; the rate goes first because chainBenchmark
    // reads it from range(0).
    for (int rate : { 44100, 48000, 96000, 192000 })
        for (int block : { 32, 128, 512, 4096 })
            b->Args ({ rate, block });
    b->Unit (benchmark::kMicrosecond);
}
} // namespace

BENCHMARK (Chain_AllOff)->Apply (chainArgs);
BENCHMARK (Chain_AllOn)->Apply (chainArgs);

