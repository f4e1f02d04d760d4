// Per-call cost of the match EQ, resonance tamer, transient shaper, tape and vintage compressor, and of
// the framework FFT they rely on. Each module runs on its own, switched on, the way the chain calls it
// once per slice (settings update, then process).
//   build/benchmarks/orvane_colour_bench
#include "engine/KaldraMasterProcessor.h"
#include "engine/MatchEqModule.h"
#include "engine/ResonanceTamer.h"
#include "engine/TapeModule.h"
#include "engine/TransientsModule.h"
#include "engine/VintageCompressor.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>
#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace
{
using namespace kaldra;

// Times every call of `call` on seeded noise and reports ns per stereo sample and per-call percentiles.
void runCalls (benchmark::State& state, double rate, int block, const std::function<void (float*, float*, int)>& call)
{
    std::vector<float> l ((size_t) block), r ((size_t) block);
    juce::Random rng (7);
    auto fill = [&] {
        for (int i = 0; i < block; ++i)
        {
            l[(size_t) i] = 0.3f * (rng.nextFloat() * 2.0f - 1.0f);
            r[(size_t) i] = 0.3f * (rng.nextFloat() * 2.0f - 1.0f);
        }
    };
    // A second of warm-up: fades, envelopes and FFT frames settle.
    for (int i = 0; i < (int) (rate / block) + 4; ++i)
    {
        fill();
        call (l.data(), r.data(), block);
    }

    kaldra::bench::CallTimes times;
    for (auto _ : state)
    {
        state.PauseTiming();
        fill();
        state.ResumeTiming();
        times.time ([&] { call (l.data(), r.data(), block); });
        benchmark::DoNotOptimize (l.data());
    }
    times.report (state, block, rate);
}

void Module_MatchEq (benchmark::State& state)
{
    const double rate = (double) state.range (0);
    const int block = (int) state.range (1);
    MatchEqModule m;
    m.prepare (rate, block);
    float gains[MatchEqModule::numBells];
    for (int k = 0; k < MatchEqModule::numBells; ++k)
        gains[k] = (k % 2 == 0 ? 3.0f : -2.0f);
    m.publishGains (gains);
    m.setAmount (1.0f);
    runCalls (state, rate, block, [&] (float* l, float* r, int n) { m.process (l, r, n); });
}

void Module_ResonanceTamer (benchmark::State& state)
{
    const double rate = (double) state.range (0);
    const int block = (int) state.range (1);
    ResonanceTamer t;
    t.prepare (rate, block);
    t.setSettings (50.0f, 50.0f, 50.0f, 50.0f, 200.0f, 12000.0f);
    runCalls (state, rate, block, [&] (float* l, float* r, int n) {
        t.setSettings (50.0f, 50.0f, 50.0f, 50.0f, 200.0f, 12000.0f);
        t.process (l, r, n, true);
    });
}

void Module_Transients (benchmark::State& state)
{
    const double rate = (double) state.range (0);
    const int block = (int) state.range (1);
    TransientsModule m;
    m.prepare (rate, block);
    runCalls (state, rate, block, [&] (float* l, float* r, int n) {
        m.setCrossover (150.0f, 4000.0f);
        for (int k = 0; k < 3; ++k)
            m.setBandAmounts (k, 0.5f, -0.3f);
        m.process (l, r, n);
    });
}

void Module_Tape (benchmark::State& state)
{
    const double rate = (double) state.range (0);
    const int block = (int) state.range (1);
    TapeModule t;
    t.prepare (rate, block);
    runCalls (state, rate, block, [&] (float* l, float* r, int n) {
        t.update (60.0f, 1, 40.0f, 40.0f, 100.0f);
        t.process (l, r, n, true);
    });
}

void Module_VintageCompressor (benchmark::State& state)
{
    const double rate = (double) state.range (0);
    const int block = (int) state.range (1);
    const int model = (int) state.range (2);
    VintageCompressor vc;
    vc.prepare (rate, block);
    runCalls (state, rate, block, [&] (float* l, float* r, int n) {
        vc.update (model, -24.0f, 3.0f, 10.0f, 300.0f, 0.0f, 100.0f, 90.0f);
        vc.process (l, r, n);
    });
}

void moduleArgs (benchmark::internal::Benchmark* b)
{
    for (int rate : { 44100, 48000, 96000, 192000 })
        for (int block : { 32, 512 })
            b->Args ({ rate, block });
    b->Unit (benchmark::kMicrosecond);
}

void compressorArgs (benchmark::internal::Benchmark* b)
{
    for (int model = 0; model < 3; ++model)
        for (int rate : { 48000, 96000 })
            b->Args ({ rate, 32, model });
    b->Unit (benchmark::kMicrosecond);
}

// One forward and one inverse real transform: the tamer does two of each per hop. With FFTW behind the
// framework's FFT an order-11 pair takes a few microseconds; the framework's own fallback is several times slower.
void Fft_RealForwardInverse (benchmark::State& state)
{
    const int order = (int) state.range (0);
    juce::dsp::FFT fft (order);
    std::vector<float> data ((size_t) (2 << order), 0.0f);
    juce::Random rng (3);
    for (int i = 0; i < (1 << order); ++i)
        data[(size_t) i] = rng.nextFloat() - 0.5f;
    for (auto _ : state)
    {
        fft.performRealOnlyForwardTransform (data.data(), true);
        fft.performRealOnlyInverseTransform (data.data());
        benchmark::DoNotOptimize (data.data());
    }
}
} // namespace

BENCHMARK (Module_MatchEq)->Apply (moduleArgs);
BENCHMARK (Module_ResonanceTamer)->Apply (moduleArgs);
BENCHMARK (Module_Transients)->Apply (moduleArgs);
BENCHMARK (Module_Tape)->Apply (moduleArgs);
BENCHMARK (Module_VintageCompressor)->Apply (compressorArgs);
BENCHMARK (Fft_RealForwardInverse)->DenseRange (11, 13)->Unit (benchmark::kMicrosecond);

namespace
{
// One analysis and resynthesis frame of the tamer on its own (noise in the ring, stereo, default settings, cutting).
void Module_ResonanceFrame (benchmark::State& state)
{
    const double rate = (double) state.range (0);
    kaldra::ResonanceTamer t;
    t.prepare (rate, 32);
    t.setSettings (50.0f, 50.0f, 50.0f, 50.0f, 200.0f, 12000.0f);
    std::vector<float> l (8192), r (8192);
    juce::Random rng (5);
    for (size_t i = 0; i < l.size(); ++i)
    {
        l[i] = rng.nextFloat() - 0.5f;
        r[i] = rng.nextFloat() - 0.5f;
    }
    // Switched on long enough for the cut to be settled on most bins, as in use.
    for (int pass = 0; pass < 8; ++pass)
    {
        auto a = l, b = r;
        t.process (a.data(), b.data(), (int) a.size(), true);
    }
    for (auto _ : state)
        t.processFrame();
}
} // namespace
BENCHMARK (Module_ResonanceFrame)->Arg (48000)->Arg (96000)->Arg (192000)->Unit (benchmark::kMicrosecond);

// The whole processBlock with 32-sample (and larger) host blocks: only the tamer on, and all twelve
// modules on. The tamer's frame falls inside one call every hop, so max and p99.9 show its cost.

namespace
{
void processorCase (benchmark::State& state, bool allTwelve)
{
    const double rate = (double) state.range (0);
    const int block = (int) state.range (1);
    auto p = std::make_unique<kaldra::KaldraMasterProcessor>();
    for (auto* id : kaldra::bench::switchIds)
        kaldra::bench::setPlain (*p, id, allTwelve || juce::String (id) == "res_on" ? 1.0f : 0.0f);
    float gains[kaldra::MatchEqModule::numBells];
    for (int k = 0; k < kaldra::MatchEqModule::numBells; ++k)
        gains[k] = k % 2 == 0 ? 2.0f : -2.0f;
    p->chain.matchEq.publishGains (gains);
    p->setNonRealtime (false);
    p->prepareToPlay (rate, block);

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    runCalls (state, rate, block, [&] (float* l, float* r, int n) {
        buffer.copyFrom (0, 0, l, n);
        buffer.copyFrom (1, 0, r, n);
        p->processBlock (buffer, midi);
    });
}

void Processor_TamerOnly (benchmark::State& state) { processorCase (state, false); }
void Processor_AllTwelveOn (benchmark::State& state) { processorCase (state, true); }

void processorArgs (benchmark::internal::Benchmark* b)
{
    for (int rate : { 44100, 48000, 96000, 192000 })
        for (int block : { 32, 512 })
            b->Args ({ rate, block });
    b->Unit (benchmark::kMicrosecond);
}
} // namespace

BENCHMARK (Processor_TamerOnly)->Apply (processorArgs);
BENCHMARK (Processor_AllTwelveOn)->Apply (processorArgs);
