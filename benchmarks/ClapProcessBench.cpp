// Cost of the CLAP module's process call (loaded with dlopen, as a host loads it) next to the
// processor's own processBlock, at default settings; and with eight automation events per
// block, which split the block into slices.
// Counters: ns per stereo sample (mean) and per-call p50/p99/max in microseconds.
#include <benchmark/benchmark.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "tests/deliverables/ClapTestHost.h"
#include "BenchSupport.h"

using namespace orvane_test;

namespace
{
using kaldra::bench::CallTimes;

// Times the module's process call alone; the setup, the event list and the clearing of output
// events stay outside the clock.
void clapProcess (benchmark::State& state, int eventsPerBlock)
{
    const double rate = (double) state.range (0);
    const auto blockSize = (std::uint32_t) state.range (1);

    // The host is declared first so that it outlives the plugin handle that uses it.
    TestHost host;
    PluginHandle plugin (host);
    // CLAP requires this order: init, activate, start_processing. The chain stops at the first
    // step that fails.
    if (plugin.plugin == nullptr || ! plugin.plugin->init (plugin.plugin)
        || ! plugin.plugin->activate (plugin.plugin, rate, 1, blockSize) || ! plugin.plugin->start_processing (plugin.plugin))
    {
        state.SkipWithError ("the module did not load");
        return;
    }

    auto left = sine (blockSize, 997.0, rate, 0.25f);
    auto right = sine (blockSize, 997.0, rate, 0.25f, 0.7);
    std::vector<float> outL (blockSize), outR (blockSize);
    float* ins[2] = { left.data(), right.data() };
    float* outs[2] = { outL.data(), outR.data() };
    clap_audio_buffer in { ins, nullptr, 2, 0, 0 };
    clap_audio_buffer out { outs, nullptr, 2, 0, 0 };

    InputEvents events;
    // Eight events in 512 frames land at 0, 64 and so on up to 448, in the ascending order CLAP
    // asks for. Values alternate between 0.5 and 0.51, so each event differs from the one before,
    // across blocks too.
    for (int e = 0; e < eventsPerBlock; ++e)
        events.addValue ((std::uint32_t) e * blockSize / (std::uint32_t) std::max (1, eventsPerBlock),
                         stringHash ("output_gain"), 0.5 + 0.01 * (e % 2));
    OutputEvents sink;
    // Room is reserved up front so that collecting output events need not allocate during a timed
    // call; clear keeps that capacity.
    sink.items.reserve (1 << 16);
    clap_process p { 0, blockSize, nullptr, &in, &out, 1, 1, events.get(), &sink.list };

    CallTimes times;
    for (auto _ : state)
    {
        times.time ([&] { plugin.plugin->process (plugin.plugin, &p); });
        benchmark::DoNotOptimize (outL.data());
        // The steady time has to advance by the frames just processed.
        p.steady_time += blockSize;
        sink.items.clear();
    }
    times.report (state, (int) blockSize);
    // Shutdown mirrors the start, and must come before the handle is destroyed.
    plugin.plugin->stop_processing (plugin.plugin);
    plugin.plugin->deactivate (plugin.plugin);
}

// The baseline: the same sines, rates and block sizes go straight to the processor, with no CLAP
// layer between.
void directProcess (benchmark::State& state)
{
    const double rate = (double) state.range (0);
    const int blockSize = (int) state.range (1);
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    processor->prepareToPlay (rate, blockSize);
    const auto left = sine ((size_t) blockSize, 997.0, rate, 0.25f);
    const auto right = sine ((size_t) blockSize, 997.0, rate, 0.25f, 0.7);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    CallTimes times;
    for (auto _ : state)
    {
        // processBlock overwrites its input, so the sines are copied in again each time; otherwise
        // the output would be processed over and over.
        buffer.copyFrom (0, 0, left.data(), blockSize);
        buffer.copyFrom (1, 0, right.data(), blockSize);
        times.time ([&] { processor->processBlock (buffer, midi); });
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    times.report (state, blockSize);
}

// BENCHMARK registers functions that take only the state, so these wrappers fix the event count.
void clapPlain (benchmark::State& state) { clapProcess (state, 0); }
void clapAutomated (benchmark::State& state) { clapProcess (state, 8); }
} // namespace

// Args are the sample rate and then the block size, read back as range (0) and range (1).
BENCHMARK (directProcess)->Args ({ 48000, 512 })->Args ({ 96000, 64 })->Unit (benchmark::kMicrosecond);
BENCHMARK (clapPlain)->Args ({ 48000, 512 })->Args ({ 96000, 64 })->Unit (benchmark::kMicrosecond);
BENCHMARK (clapAutomated)->Args ({ 48000, 512 })->Unit (benchmark::kMicrosecond);

int main (int argc, char** argv)
{
    return kaldra::bench::runBenchmarksInTemporaryHome (argc, argv);
}
