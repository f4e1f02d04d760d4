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

namespace
{
/** The default chain's calls back to back, untimed one by one: no clock reads between them, so a
    profile of it shows the processor's own per-call cost. Reported per stereo sample. */
void Chain_DefaultBackToBack (benchmark::State& state)
{
    const double rate = (double) state.range (0);
    const int block = (int) state.range (1);
    auto p = std::make_unique<KaldraMasterProcessor>();
    p->setNonRealtime (false);
    p->prepareToPlay (rate, block);
    const auto signal = technoLoop (rate);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    size_t position = 0;
    const auto oneCall = [&] {
        for (int s = 0; s < block; ++s)
        {
            buffer.setSample (0, s, signal.left[position]);
            buffer.setSample (1, s, signal.right[position]);
            position = (position + 1) % signal.left.size();
        }
        p->processBlock (buffer, midi);
    };
    for (int i = 0; i < (int) (rate / block) + 4; ++i)
        oneCall();
    for (auto _ : state)
    {
        oneCall();
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    state.counters["ns_per_stereo_sample"] = benchmark::Counter ((double) state.iterations() * block, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

BENCHMARK (Chain_DefaultBackToBack)->Args ({ 48000, 1 })->Args ({ 48000, 32 })->Args ({ 48000, 512 });
