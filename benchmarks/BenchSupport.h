#pragma once

// Shared by the benchmark files: a processor run with per-call percentiles.
#include "engine/KaldraMasterProcessor.h"

#include <benchmark/benchmark.h>
#include <algorithm>
#include <chrono>
#include <ctime>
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

/** p99.9 and max of per-call CPU times, in microseconds, as counters. */
inline void reportCpuTimes (benchmark::State& state, std::vector<double>& cpuNs)
{
    std::sort (cpuNs.begin(), cpuNs.end());
    if (cpuNs.empty())
        return;
    state.counters["cpu_p999_us"] = cpuNs[(size_t) std::min ((double) cpuNs.size() - 1, 0.999 * (double) cpuNs.size())] / 1000.0;
    state.counters["cpu_max_us"] = cpuNs.back() / 1000.0;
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
    std::vector<double> callNs, cpuNs;
    callNs.reserve (1 << 16);
    cpuNs.reserve (1 << 16);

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
        const double c0 = threadCpuNs();
        const auto t0 = std::chrono::steady_clock::now();
        p.processBlock (buffer, midi);
        const auto t1 = std::chrono::steady_clock::now();
        const double c1 = threadCpuNs();
        if (callNs.size() < callNs.capacity())
        {
            callNs.push_back ((double) std::chrono::duration_cast<std::chrono::nanoseconds> (t1 - t0).count());
            cpuNs.push_back (c1 - c0);
        }
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    std::sort (callNs.begin(), callNs.end());
    auto pct = [&] (double f) { return callNs.empty() ? 0.0 : callNs[(size_t) std::min ((double) callNs.size() - 1, f * (double) callNs.size())]; };
    const double blockNs = 1e9 * block / rate;
    double sum = 0.0;
    for (double v : callNs)
        sum += v;
    state.counters["ns_per_sample"] = callNs.empty() ? 0.0 : sum / (double) callNs.size() / block;
    state.counters["p50_us"] = pct (0.5) / 1000.0;
    state.counters["p99_us"] = pct (0.99) / 1000.0;
    state.counters["p999_us"] = pct (0.999) / 1000.0;
    state.counters["max_us"] = callNs.empty() ? 0.0 : callNs.back() / 1000.0;
    state.counters["max_pct_of_block"] = callNs.empty() ? 0.0 : 100.0 * callNs.back() / blockNs;
    reportCpuTimes (state, cpuNs);
}


/** Times process (left, right, n) on blocks cut from a looped stereo signal and reports
    ns_per_stereo_sample and per-call p50/p99/max in microseconds. */
template <typename Process>
void timeModuleBlocks (benchmark::State& state, const std::vector<float>& left, const std::vector<float>& right,
                       int blockSize, Process&& process)
{
    std::vector<float> l ((size_t) blockSize), r ((size_t) blockSize);
    std::vector<double> callNs;
    callNs.reserve (1 << 16);
    size_t position = 0;
    double totalNs = 0.0;
    long calls = 0;

    for (auto _ : state)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            l[(size_t) i] = left[position];
            r[(size_t) i] = right[position];
            position = (position + 1) % left.size();
        }

        const auto t0 = std::chrono::steady_clock::now();
        process (l.data(), r.data(), blockSize);
        const auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize (l.data());
        const double ns = (double) std::chrono::duration_cast<std::chrono::nanoseconds> (t1 - t0).count();
        totalNs += ns;
        ++calls;
        if (callNs.size() < callNs.capacity())
            callNs.push_back (ns);
    }

    std::sort (callNs.begin(), callNs.end());
    auto pct = [&] (double f) { return callNs.empty() ? 0.0 : callNs[(size_t) std::min ((double) callNs.size() - 1, f * (double) callNs.size())]; };
    state.counters["ns_per_stereo_sample"] = calls > 0 ? totalNs / ((double) calls * blockSize) : 0.0;
    state.counters["p50_us"] = pct (0.5) / 1000.0;
    state.counters["p99_us"] = pct (0.99) / 1000.0;
    state.counters["max_us"] = callNs.empty() ? 0.0 : callNs.back() / 1000.0;
}
} // namespace kaldra::bench
