// Worst-case cost of the low-end shaper, the three-band compressor, the oversampled exciter and
// the imager on their own: every stage busy, signal above every threshold.
// Counters: ns per stereo sample (mean) and per-call p50/p99/max in microseconds.
#include "engine/DynamicsModule.h"
#include "engine/ExciterModule.h"
#include "engine/ImagerModule.h"
#include "engine/LowEndModule.h"

#include "benchmarks/BenchSupport.h"

#include <benchmark/benchmark.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

namespace
{
using namespace kaldra;

// A loud kick-and-noise loop: keeps every envelope moving and every band above threshold.
struct TestSignal
{
    // The fixed seed gives the same noise on every run, so results at one rate compare like with
    // like.
    explicit TestSignal (double rate)
    {
        const int n = (int) rate; // one second, looped
        left.resize ((size_t) n);
        right.resize ((size_t) n);
        juce::Random random (42);
        for (int i = 0; i < n; ++i)
        {
            // Time restarts every half second, so the loop holds two kicks: at 48 kHz, i = 24000
            // gives t = 0 again. The envelope has by then fallen to exp(-0.5 / 0.15), about 0.036,
            // so the restart makes no large step.
            const double t = (i % (n / 2)) / rate;
            const float kick = (float) (0.7 * std::sin (2.0 * juce::MathConstants<double>::pi * 55.0 * t) * std::exp (-t / 0.15));
            // Each channel draws its own noise within ±0.25, so left and right differ by more than
            // the kick's 0.8 scale. The left peak stays under 0.7 + 0.25 = 0.95, below full scale.
            left[(size_t) i] = kick + (random.nextFloat() - 0.5f) * 0.5f;
            right[(size_t) i] = kick * 0.8f + (random.nextFloat() - 0.5f) * 0.5f;
        }
    }
    std::vector<float> left, right;
};

// The caller prepares its module with the same rate and block size first; the signal is built
// here, ahead of the timed loop.
template <typename Process>
void timeBlocks (benchmark::State& state, double rate, int blockSize, Process&& process)
{
    const TestSignal signal (rate);
    kaldra::bench::timeModuleBlocks (state, signal.left, signal.right, blockSize, process);
}

void lowEndWorstCase (benchmark::State& state)
{
    const double rate = (double) state.range (0);
    const int blockSize = (int) state.range (1);
    LowEndModule module;
    module.prepare (rate, blockSize);
    LowEndModule::Settings s;
    s.punch = 100.0f;
    s.sustain = -100.0f;
    s.subDb = 6.0f;
    s.harmonics = 100.0f;
    // Setting the values once beforehand means the updates inside the callable repeat them instead
    // of making the first change.
    module.applySettings (s);
    timeBlocks (state, rate, blockSize, [&] (float* l, float* r, int n) {
        // The update sits inside the callable, so its cost counts along with the processing.
        module.applySettings (s);
        module.process (l, r, n);
    });
}

void dynamicsWorstCase (benchmark::State& state)
{
    const double rate = (double) state.range (0);
    const int blockSize = (int) state.range (1);
    DynamicsModule module;
    module.prepare (rate, blockSize);
    DynamicsModule::Settings s;
    s.kneeDb = 24.0f;
    s.mixPercent = 50.0f;
    // The noise alone has an RMS of 0.25 / sqrt(3), about -17 dBFS, so the full-range level stays
    // far above -60 dB even between kicks. An attack of 0.1 ms is about 5 samples at 48 kHz.
    for (auto& band : s.bands)
    {
        band.thresholdDb = -60.0f;
        band.ratio = 20.0f;
        band.attackMs = 0.1f;
        band.releaseMs = 10.0f;
        band.makeupDb = 6.0f;
    }
    module.applySettings (s);
    timeBlocks (state, rate, blockSize, [&] (float* l, float* r, int n) {
        module.applySettings (s);
        module.process (l, r, n);
    });
}

void exciterWorstCase (benchmark::State& state)
{
    const double rate = (double) state.range (0);
    const int blockSize = (int) state.range (1);
    ExciterModule module;
    module.prepare (rate, blockSize);
    ExciterModule::Settings s;
    // Covers every band, so none is left at its default amount or mode.
    for (int k = 0; k < ExciterModule::numBands; ++k)
    {
        s.amountPercent[k] = 100.0f;
        s.mode[k] = ExciterModule::tube;
    }
    module.applySettings (s);
    timeBlocks (state, rate, blockSize, [&] (float* l, float* r, int n) {
        module.applySettings (s);
        module.process (l, r, n, true);
    });
}

void imagerWorstCase (benchmark::State& state)
{
    const double rate = (double) state.range (0);
    const int blockSize = (int) state.range (1);
    ImagerModule module;
    module.prepare (rate, blockSize);
    ImagerModule::Settings s;
    // Three different widths, with the mono setting on as well.
    s.widthPercent[0] = -100.0f;
    s.widthPercent[1] = 40.0f;
    s.widthPercent[2] = 100.0f;
    s.monoOn = true;
    s.monoFreq = 150.0f;
    module.applySettings (s);
    timeBlocks (state, rate, blockSize, [&] (float* l, float* r, int n) {
        module.applySettings (s);
        module.process (l, r, n);
    });
}

// The order matters: the benchmarks read range(0) as the rate and range(1) as the block size. Four
// rates by two sizes make eight cases each.
void shapingArgs (benchmark::internal::Benchmark* b)
{
    for (int rate : { 44100, 48000, 96000, 192000 })
        for (int block : { 32, 512 })
            b->Args ({ rate, block });
}
} // namespace

BENCHMARK (lowEndWorstCase)->Apply (shapingArgs);
BENCHMARK (dynamicsWorstCase)->Apply (shapingArgs);
BENCHMARK (exciterWorstCase)->Apply (shapingArgs);
BENCHMARK (imagerWorstCase)->Apply (shapingArgs);
