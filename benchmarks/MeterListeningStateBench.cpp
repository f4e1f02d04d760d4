// Audio-thread cost of the loudness meter, the analysis ring and the listening stage
// (ns per stereo sample and per-call percentiles), and the host-thread cost of saving
// and loading the state.
//   build/benchmarks/orvane_bench --benchmark_filter='Meter|Ring|Listening|State'
#include "engine/AnalysisRing.h"
#include "engine/KaldraMasterProcessor.h"
#include "engine/LoudnessMeter.h"
#include "BenchSupport.h"

#include <benchmark/benchmark.h>
#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <vector>

namespace
{
// Times each call; reports percentiles, and ns per stereo sample when samplesPerCall > 0.
template <typename Fn>
void timeCalls (benchmark::State& state, int samplesPerCall, Fn&& call)
{
    kaldra::bench::CallTimes times;
    for (auto _ : state)
        times.time (call);
    times.report (state, samplesPerCall);
}

std::vector<float> noise (size_t n, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> uniform (-0.3f, 0.3f);
    std::vector<float> v (n);
    for (auto& x : v)
        x = uniform (random);
    return v;
}

void Meter_Process (benchmark::State& state)
{
    const int block = (int) state.range (0);
    auto meter = std::make_unique<kaldra::LoudnessMeter>();
    meter->prepare (48000.0);
    const auto l = noise ((size_t) block, 1), r = noise ((size_t) block, 2);
    // Past the first 400 ms so the gated integration runs on every block close.
    for (int i = 0; i < 48000 / block + 1; ++i)
        meter->process (l.data(), r.data(), block);
    timeCalls (state, block, [&] { meter->process (l.data(), r.data(), block); });
}
BENCHMARK (Meter_Process)->Arg (32)->Arg (512)->Arg (4096)->Unit (benchmark::kMicrosecond);

void Ring_Push (benchmark::State& state)
{
    const int block = (int) state.range (0);
    auto ring = std::make_unique<kaldra::AnalysisRing>();
    const auto l = noise ((size_t) block, 1), r = noise ((size_t) block, 2);
    timeCalls (state, block, [&] { ring->push (l.data(), r.data(), block); });
}
BENCHMARK (Ring_Push)->Arg (32)->Arg (512)->Arg (4096)->Unit (benchmark::kMicrosecond);

void Ring_CopyLatest (benchmark::State& state)
{
    const int count = (int) state.range (0);
    auto ring = std::make_unique<kaldra::AnalysisRing>();
    std::vector<float> l ((size_t) count), r ((size_t) count);
    timeCalls (state, 0, [&] { ring->copyLatest (l.data(), r.data(), count); benchmark::DoNotOptimize (l.data()); });
}
BENCHMARK (Ring_CopyLatest)->Arg (2048)->Arg (8192)->Arg (16384)->Unit (benchmark::kMicrosecond);

// The listening stage on its busiest path: level match on, the original selected, a streaming
// service chosen and a reference loaded (taking the audition lock every slice).
void Listening_Stage (benchmark::State& state)
{
    const int block = (int) state.range (0);
    auto p = std::make_unique<kaldra::KaldraMasterProcessor>();
    p->prepareToPlay (48000.0, block);
    p->referenceTrack.referencePlayback.setSize (2, 48000 * 10);
    p->referenceTrack.referencePlayback.clear();
    p->referenceTrack.referenceTrackLufs = -12.0f;
    p->listening.levelMatch = true;
    p->listening.streamingService = 1;
    p->listening.listenSource = 2;
    auto l = noise ((size_t) block, 1), r = noise ((size_t) block, 2);
    const int delay = p->getLatencySamples();
    int source = 0;
    timeCalls (state, block, [&] {
        // Keep the crossfades running so the per-sample path is what is measured.
        if (! p->listening.masterGain.isSmoothing())
            p->listening.listenSource = (source = (source + 1) % 3);
        p->applyListeningStage (l.data(), r.data(), block, delay, false);
    });
}
BENCHMARK (Listening_Stage)->Arg (32)->Arg (512)->Arg (4096)->Unit (benchmark::kMicrosecond);

void State_Save (benchmark::State& state)
{
    auto p = std::make_unique<kaldra::KaldraMasterProcessor>();
    p->assistant.hasMatchReference = p->assistant.hasMatchSource = p->assistant.hasCapturedReference = true;
    juce::MemoryBlock block;
    timeCalls (state, 0, [&] { p->getStateInformation (block); });
    state.counters["bytes"] = (double) block.getSize();
}
BENCHMARK (State_Save)->Iterations (2000)->Unit (benchmark::kMicrosecond);

void State_Load (benchmark::State& state)
{
    auto p = std::make_unique<kaldra::KaldraMasterProcessor>();
    p->assistant.hasMatchReference = p->assistant.hasMatchSource = p->assistant.hasCapturedReference = true;
    juce::MemoryBlock block;
    p->getStateInformation (block);
    timeCalls (state, 0, [&] { p->setStateInformation (block.getData(), (int) block.getSize()); p->cancelPendingUpdate(); });
}
BENCHMARK (State_Load)->Iterations (2000)->Unit (benchmark::kMicrosecond);

// A hostile blob at the size bound is refused in one pass over its text.
void State_LoadHostile (benchmark::State& state)
{
    auto p = std::make_unique<kaldra::KaldraMasterProcessor>();
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <KaldraMasterState>";
    while (text.size() < 4 * 1024 * 1024 - 64)
        text += "<a>";
    juce::MemoryBlock block ("VC2!\0\0\0\0", 8);
    const auto length = (juce::uint32) text.size();
    block.copyFrom (&length, 4, 4);
    block.append (text.data(), text.size());
    block.append ("", 1);
    timeCalls (state, 0, [&] { p->setStateInformation (block.getData(), (int) block.getSize()); });
}
BENCHMARK (State_LoadHostile)->Iterations (50)->Unit (benchmark::kMicrosecond);
} // namespace
