#pragma once

// Shared by the benchmark programs: per-call timing, their main, and a processor run.
#include "benchmarks/BenchSignals.h"
#include "engine/KaldraMasterProcessor.h"

#include <benchmark/benchmark.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <numeric>
#include <string>
#include <memory>
#include <vector>

namespace kaldra::bench
{
/** Wall-clock and thread CPU time of every timed call, reported as per-call percentiles. */
class CallTimes
{
public:
    CallTimes()
    {
        wallNs.reserve (1 << 18);
        cpuNs.reserve (1 << 18);
    }

    template <typename Fn>
    void time (Fn&& fn)
    {
        const double c0 = threadCpuNs();
        const auto t0 = std::chrono::steady_clock::now();
        fn();
        const auto t1 = std::chrono::steady_clock::now();
        const double c1 = threadCpuNs();
        const double ns = (double) std::chrono::duration_cast<std::chrono::nanoseconds> (t1 - t0).count();
        totalNs += ns;
        ++calls;
        if (wallNs.size() < wallNs.capacity())
        {
            wallNs.push_back (ns);
            cpuNs.push_back (c1 - c0);
        }
    }

    /** p50, p99, p99.9 and max of the wall clock and the CPU time, in µs; with samplesPerCall also
        ns_per_stereo_sample, and with the sample rate too the worst call as a percentage of the
        block's duration. With callsPerCycle (calls in one hop of the resonance tamer) also the
        deterministic worst call: the CPU time at each position of the cycle, median over the
        cycles recorded, and the largest of those medians. Unlike the maximum it does not depend
        on what else the machine was doing. */
    void report (benchmark::State& state, int samplesPerCall = 0, double sampleRate = 0.0, int callsPerCycle = 0)
    {
        if (wallNs.empty())
            return;
        if (callsPerCycle > 0 && cpuNs.size() >= 3 * (size_t) callsPerCycle)
        {
            const double worst = worstCycleMedian ((size_t) callsPerCycle);
            state.counters["cycle_worst_cpu_us"] = worst / 1000.0;
            if (samplesPerCall > 0 && sampleRate > 0.0)
                state.counters["cycle_worst_pct_of_block"] = 100.0 * worst / (1e9 * samplesPerCall / sampleRate);
        }
        std::sort (wallNs.begin(), wallNs.end());
        std::sort (cpuNs.begin(), cpuNs.end());
        if (samplesPerCall > 0)
            state.counters["ns_per_stereo_sample"] = totalNs / ((double) calls * samplesPerCall);
        state.counters["p50_us"] = at (wallNs, 0.5) / 1000.0;
        state.counters["p99_us"] = at (wallNs, 0.99) / 1000.0;
        state.counters["p999_us"] = at (wallNs, 0.999) / 1000.0;
        state.counters["max_us"] = wallNs.back() / 1000.0;
        state.counters["cpu_p50_us"] = at (cpuNs, 0.5) / 1000.0;
        state.counters["cpu_p99_us"] = at (cpuNs, 0.99) / 1000.0;
        state.counters["cpu_p999_us"] = at (cpuNs, 0.999) / 1000.0;
        state.counters["cpu_max_us"] = cpuNs.back() / 1000.0;
        if (samplesPerCall > 0 && sampleRate > 0.0)
            state.counters["max_pct_of_block"] = 100.0 * wallNs.back() / (1e9 * samplesPerCall / sampleRate);
    }

private:
    // Reads the calls in recorded order, so it runs before the percentiles sort them.
    double worstCycleMedian (size_t cycle) const
    {
        double worst = 0.0;
        std::vector<double> atPosition;
        for (size_t p = 0; p < cycle; ++p)
        {
            atPosition.clear();
            for (size_t j = p; j < cpuNs.size(); j += cycle)
                atPosition.push_back (cpuNs[j]);
            std::nth_element (atPosition.begin(), atPosition.begin() + (long) atPosition.size() / 2, atPosition.end());
            worst = std::max (worst, atPosition[atPosition.size() / 2]);
        }
        return worst;
    }

    static double at (const std::vector<double>& sorted, double fraction)
    {
        return sorted[(size_t) std::min ((double) sorted.size() - 1, fraction * (double) sorted.size())];
    }

    std::vector<double> wallNs, cpuNs;
    double totalNs = 0.0;
    long calls = 0;
};

/** main for every benchmark program: a temporary home, then the framework and the runs. */
inline int runBenchmarksInTemporaryHome (int argc, char** argv)
{
    useTemporaryHome();
    juce::ScopedJuceInitialiser_GUI juceInit;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

using kaldra::KaldraMasterProcessor;

inline const char* const switchIds[] = { "eq_on", "le_on", "dyn_on", "exc_on", "img_on", "clip_on",
                                         "max_on", "match_on", "res_on", "tr_on", "tape_on", "vc_on" };

inline void setPlain (KaldraMasterProcessor& p, const juce::String& id, float v)
{
    if (auto* param = p.parameters.getParameter (id))
        param->setValueNotifyingHost (param->convertTo0to1 (v));
}

/** All twelve modules on, the match EQ holding a learned fifteen-band curve (every bell away from
    0 dB, so all of them filter). */
inline void switchAllModulesOn (KaldraMasterProcessor& p)
{
    for (auto* id : switchIds)
        setPlain (p, id, 1.0f);
    float gains[kaldra::MatchEqModule::numBells];
    for (int k = 0; k < kaldra::MatchEqModule::numBells; ++k)
        gains[k] = 3.0f * std::sin (0.9f * (float) k + 0.4f);
    p.chain.matchEq.publishGains (gains);
}

/** Calls of the given block size in one hop of the resonance tamer's frames. */
inline int callsPerTamerHop (const KaldraMasterProcessor& p, int block)
{
    const int hop = p.chain.resonance.getHopSize();
    return hop / std::gcd (hop, block);
}

/** Runs processBlock on blocks cut from the looped signal (white noise unless given) and reports
    per-call percentiles and the worst call per position in the tamer's hop cycle as counters. */
inline void runProcessor (benchmark::State& state, KaldraMasterProcessor& p, double rate, int block,
                          const StereoLoop* signal = nullptr)
{
    p.setNonRealtime (false);
    p.prepareToPlay (rate, block);
    const StereoLoop noise = signal == nullptr ? whiteNoise (rate) : StereoLoop {};
    const StereoLoop& source = signal == nullptr ? noise : *signal;
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    CallTimes times;
    size_t position = 0;
    auto fill = [&] {
        for (int s = 0; s < block; ++s)
        {
            buffer.setSample (0, s, source.left[position]);
            buffer.setSample (1, s, source.right[position]);
            position = (position + 1) % source.left.size();
        }
    };

    // Settle ramps, fades and FFT frames before timing.
    for (int i = 0; i < (int) (rate / block) + 4; ++i)
    {
        fill();
        p.processBlock (buffer, midi);
    }

    for (auto _ : state)
    {
        state.PauseTiming();
        fill();
        state.ResumeTiming();
        times.time ([&] { p.processBlock (buffer, midi); });
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    times.report (state, block, rate, callsPerTamerHop (p, block));
}

/** Times process (left, right, n) on blocks cut from a looped stereo signal and reports
    ns_per_stereo_sample and the per-call percentiles. */
template <typename Process>
void timeModuleBlocks (benchmark::State& state, const std::vector<float>& left, const std::vector<float>& right,
                       int blockSize, Process&& process)
{
    std::vector<float> l ((size_t) blockSize), r ((size_t) blockSize);
    size_t position = 0;
    CallTimes times;

    for (auto _ : state)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            l[(size_t) i] = left[position];
            r[(size_t) i] = right[position];
            position = (position + 1) % left.size();
        }
        times.time ([&] { process (l.data(), r.data(), blockSize); });
        benchmark::DoNotOptimize (l.data());
    }
    times.report (state, blockSize);
}
} // namespace kaldra::bench
