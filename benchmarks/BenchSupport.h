#pragma once

// Shared by the benchmark programs: per-call timing, their main, and a processor run.
#include "engine/KaldraMasterProcessor.h"

#include <benchmark/benchmark.h>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <memory>
#include <vector>

namespace kaldra::bench
{
/** CPU time of the calling thread in ns: unlike the wall clock it does not run on while the thread
    is preempted, so a worst call read from it is the code's own worst, not the machine's. */
inline double threadCpuNs() noexcept
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return 1e9 * (double) t.tv_sec + (double) t.tv_nsec;
}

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

    /** p50, p99, p99.9 and max of the wall clock and p99.9 and max of the CPU time, in µs; with
        samplesPerCall also ns_per_stereo_sample, and with the sample rate too the worst call as a
        percentage of the block's duration. */
    void report (benchmark::State& state, int samplesPerCall = 0, double sampleRate = 0.0)
    {
        if (wallNs.empty())
            return;
        std::sort (wallNs.begin(), wallNs.end());
        std::sort (cpuNs.begin(), cpuNs.end());
        if (samplesPerCall > 0)
            state.counters["ns_per_stereo_sample"] = totalNs / ((double) calls * samplesPerCall);
        state.counters["p50_us"] = at (wallNs, 0.5) / 1000.0;
        state.counters["p99_us"] = at (wallNs, 0.99) / 1000.0;
        state.counters["p999_us"] = at (wallNs, 0.999) / 1000.0;
        state.counters["max_us"] = wallNs.back() / 1000.0;
        state.counters["cpu_p999_us"] = at (cpuNs, 0.999) / 1000.0;
        state.counters["cpu_max_us"] = cpuNs.back() / 1000.0;
        if (samplesPerCall > 0 && sampleRate > 0.0)
            state.counters["max_pct_of_block"] = 100.0 * wallNs.back() / (1e9 * samplesPerCall / sampleRate);
    }

private:
    static double at (const std::vector<double>& sorted, double fraction)
    {
        return sorted[(size_t) std::min ((double) sorted.size() - 1, fraction * (double) sorted.size())];
    }

    std::vector<double> wallNs, cpuNs;
    double totalNs = 0.0;
    long calls = 0;
};

/** main for every benchmark program: HOME and XDG_CONFIG_HOME in a fresh temporary folder (processors
    write the shared link file, and the real user's one stays out of it), then the framework and the runs. */
inline int runBenchmarksInTemporaryHome (int argc, char** argv)
{
    char pattern[] = "/tmp/orvane-bench-home-XXXXXX";
    if (const char* dir = ::mkdtemp (pattern))
    {
        const std::string home (dir);
        ::setenv ("HOME", home.c_str(), 1);
        ::setenv ("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    }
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

/** Runs processBlock on seeded noise and reports per-call percentiles as counters. */
inline void runProcessor (benchmark::State& state, KaldraMasterProcessor& p, double rate, int block)
{
    p.setNonRealtime (false);
    p.prepareToPlay (rate, block);
    juce::AudioBuffer<float> buffer (2, block);
    juce::Random rng (1);
    juce::MidiBuffer midi;
    CallTimes times;

    // Settle ramps, fades and FFT frames before timing.
    for (int i = 0; i < (int) (rate / block) + 4; ++i)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int s = 0; s < block; ++s)
                buffer.setSample (ch, s, 0.3f * (rng.nextFloat() * 2.0f - 1.0f));
        p.processBlock (buffer, midi);
    }

    for (auto _ : state)
    {
        state.PauseTiming();
        for (int ch = 0; ch < 2; ++ch)
            for (int s = 0; s < block; ++s)
                buffer.setSample (ch, s, 0.3f * (rng.nextFloat() * 2.0f - 1.0f));
        state.ResumeTiming();
        times.time ([&] { p.processBlock (buffer, midi); });
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    times.report (state, block, rate);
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
