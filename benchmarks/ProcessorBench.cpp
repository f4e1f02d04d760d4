// processBlock cost of the whole chain: ns per stereo sample, per-call wall and CPU percentiles and
// the worst call per position in the resonance tamer's hop cycle.
//   build/benchmarks/orvane_bench --benchmark_filter=Chain
// Chain_Default is a fresh instance (the default chain) on the techno-like loop, Chain_DefaultNoise
// the same on white noise; Chain_AllOn switches all twelve modules on, with the match EQ holding a
// fifteen-band curve, on the techno-like loop.
#include "benchmarks/BenchSupport.h"

namespace
{
using namespace kaldra::bench;

void chainBenchmark (benchmark::State& state, bool allOn)
{
    const double rate = (double) state.range (0);
    const int block = (int) state.range (1);
    auto p = std::make_unique<KaldraMasterProcessor>();
    for (auto* id : switchIds)
        setPlain (*p, id, allOn ? 1.0f : 0.0f);
    runProcessor (state, *p, rate, block);
}

void Chain_AllOff (benchmark::State& state) { chainBenchmark (state, false); }

void Chain_AllOn (benchmark::State& state)
{
    const double rate = (double) state.range (0);
    const int block = (int) state.range (1);
    auto p = std::make_unique<KaldraMasterProcessor>();
    switchAllModulesOn (*p);
    const auto signal = technoLoop (rate);
    runProcessor (state, *p, rate, block, &signal);
}

void Chain_Default (benchmark::State& state)
{
    auto p = std::make_unique<KaldraMasterProcessor>();
    const double rate = (double) state.range (0);
    const auto signal = technoLoop (rate);
    runProcessor (state, *p, rate, (int) state.range (1), &signal);
}

void Chain_DefaultNoise (benchmark::State& state)
{
    auto p = std::make_unique<KaldraMasterProcessor>();
    runProcessor (state, *p, (double) state.range (0), (int) state.range (1));
}

void chainArgs (benchmark::internal::Benchmark* b)
{
    for (int rate : { 44100, 48000, 96000, 192000 })
        for (int block : { 1, 32, 128, 512, 4096 })
            b->Args ({ rate, block });
    b->Unit (benchmark::kMicrosecond);
}
} // namespace

BENCHMARK (Chain_Default)->Apply (chainArgs);
BENCHMARK (Chain_DefaultNoise)->Apply (chainArgs);
BENCHMARK (Chain_AllOff)->Apply (chainArgs);
BENCHMARK (Chain_AllOn)->Apply (chainArgs);
