// Worst-case cost of the dynamic EQ, the 4x clipper and the limiter on their own: every EQ band
// dynamic and redesigning, the clipper driven into its knee, the limiter at 16 true-peak phases with
// a partial stereo link and its second release stage, always reducing.
// Counters: ns per stereo sample (mean) and per-call p50/p99/max in microseconds.
#include "engine/ClipperModule.h"
#include "engine/EqModule.h"
#include "engine/MaximizerModule.h"

#include "benchmarks/BenchSupport.h"

#include <benchmark/benchmark.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

namespace
{
using namespace kaldra;

// A hot kick-and-noise loop: the kick swings the EQ detectors across their thresholds and keeps
// the limiter reducing.
struct HotSignal
{
    explicit HotSignal (double rate)
    {
        const int n = (int) rate;
        left.resize ((size_t) n);
        right.resize ((size_t) n);
        juce::Random random (17);
        for (int i = 0; i < n; ++i)
        {
            const double t = (i % (n / 4)) / rate;
            const float kick = (float) (1.6 * std::sin (2.0 * juce::MathConstants<double>::pi * 55.0 * t) * std::exp (-t / 0.12));
            left[(size_t) i] = kick + (random.nextFloat() - 0.5f) * 1.2f;
            right[(size_t) i] = kick * 0.8f + (random.nextFloat() - 0.5f) * 1.2f;
        }
    }
    std::vector<float> left, right;
};

template <typename Process>
void timeBlocks (benchmark::State& state, double rate, int blockSize, Process&& process)
{
    const HotSignal signal (rate);
    kaldra::bench::timeModuleBlocks (state, signal.left, signal.right, blockSize, process);
}

/** The EQ as it opens: low shelf, four bells and high shelf on both channels; the second argument
    pair's third value 0 leaves them flat, 1 gives each band 3 dB. */
void eqDefaultBands (benchmark::State& state)
{
    const double rate = (double) state.range (0);
    const int blockSize = (int) state.range (1);
    EqModule module;
    module.prepare (rate, blockSize);
    const int types[6] = { lowShelf, bell, bell, bell, bell, highShelf };
    const float freqs[6] = { 90.0f, 250.0f, 800.0f, 2500.0f, 6000.0f, 12000.0f };
    for (int b = 0; b < 6; ++b)
    {
        EqBandSettings s;
        s.on = true;
        s.type = types[b];
        s.freq = freqs[b];
        s.gain = state.range (2) != 0 ? 3.0f : 0.0f;
        s.q = 1.0f;
        module.updateBand (b + 1, s);
    }
    timeBlocks (state, rate, blockSize, [&] (float* l, float* r, int n) { module.process (l, r, n); });
}

void eqAllBandsDynamic (benchmark::State& state)
{
    const double rate = (double) state.range (0);
    const int blockSize = (int) state.range (1);
    EqModule module;
    module.prepare (rate, blockSize);
    const int types[EqModule::numBands] = { lowShelf, bell, bell, bell, bell, bell, bell, highShelf };
    const float freqs[EqModule::numBands] = { 60.0f, 120.0f, 300.0f, 800.0f, 2000.0f, 5000.0f, 9000.0f, 12000.0f };
    EqBandSettings bands[EqModule::numBands];
    for (int b = 0; b < EqModule::numBands; ++b)
    {
        bands[b].on = true;
        bands[b].type = types[b];
        bands[b].channel = b % 3; // stereo, mid and side bands
        bands[b].freq = freqs[b];
        bands[b].gain = 3.0f;
        bands[b].q = 1.0f;
        bands[b].dynamic = true;
        bands[b].threshold = -24.0f; // the kick's decay sweeps the detected level across the 12 dB span
        bands[b].range = -9.0f;
        module.updateBand (b, bands[b]);
    }
    timeBlocks (state, rate, blockSize, [&] (float* l, float* r, int n) {
        for (int b = 0; b < EqModule::numBands; ++b)
            module.updateBand (b, bands[b]);
        module.process (l, r, n);
    });
}

void clipperDriven (benchmark::State& state)
{
    const double rate = (double) state.range (0);
    const int blockSize = (int) state.range (1);
    ClipperModule module;
    module.prepare (rate, blockSize);
    ClipperSettings s;
    s.driveGain = std::pow (10.0f, 12.0f / 20.0f);
    s.ceilingGain = std::pow (10.0f, -1.0f / 20.0f);
    s.softness = 0.27f;
    module.setSettings (s);
    timeBlocks (state, rate, blockSize, [&] (float* l, float* r, int n) {
        module.setSettings (s);
        module.process (l, r, n, true);
    });
}

void limiterHighestQuality (benchmark::State& state)
{
    const double rate = (double) state.range (0);
    const int blockSize = (int) state.range (1);
    MaximizerModule module;
    module.prepare (rate, blockSize);
    MaximizerSettings s;
    s.truePeakPhases = 16;
    s.truePeak = true;
    s.mode = 4;    // "Smooth": the second release stage
    s.link = 0.5f; // partial link: the costliest link path
    s.releaseMs = 50.0f;
    s.ceilingGain = std::pow (10.0f, -1.0f / 20.0f);
    module.setSettings (s);
    timeBlocks (state, rate, blockSize, [&] (float* l, float* r, int n) {
        module.setSettings (s);
        module.process (l, r, n, true);
    });
}

// The same hot limiter at each true-peak quality: 4x is the short estimator, 8x and 16x the long one.
void limiterByQuality (benchmark::State& state)
{
    const double rate = (double) state.range (0);
    const int blockSize = (int) state.range (1);
    MaximizerModule module;
    module.prepare (rate, blockSize);
    MaximizerSettings s;
    s.truePeakPhases = (int) state.range (2);
    s.truePeak = true;
    s.mode = (int) state.range (3);
    s.link = 1.0f;
    s.releaseMs = 50.0f;
    s.ceilingGain = std::pow (10.0f, -1.0f / 20.0f);
    module.setSettings (s);
    timeBlocks (state, rate, blockSize, [&] (float* l, float* r, int n) {
        module.setSettings (s);
        module.process (l, r, n, true);
    });
}

void qualityArgs (benchmark::internal::Benchmark* b)
{
    for (int rate : { 44100, 48000, 96000 })
        for (int phases : { 4, 8, 16 })
            for (int mode : { 0, 4 })
                b->Args ({ rate, 512, phases, mode });
}

void outputStageArgs (benchmark::internal::Benchmark* b)
{
    for (int rate : { 44100, 48000, 96000, 192000 })
        for (int block : { 32, 512 })
            b->Args ({ rate, block });
}
} // namespace

BENCHMARK (eqAllBandsDynamic)->Apply (outputStageArgs);
BENCHMARK (eqDefaultBands)->ArgsProduct ({ { 48000 }, { 32, 512 }, { 0, 1 } });
BENCHMARK (clipperDriven)->Apply (outputStageArgs);
BENCHMARK (limiterHighestQuality)->Apply (outputStageArgs);
BENCHMARK (limiterByQuality)->Apply (qualityArgs);
