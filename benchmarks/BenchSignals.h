#pragma once

// What the benchmark programs share without the product itself: the thread's CPU clock, a
// temporary home and the looped test signals. The program that hosts the built plug-in uses
// these alone, so it never links the product's code.
#include <juce_core/juce_core.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>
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

/** HOME and XDG_CONFIG_HOME in a fresh temporary folder: processors write the shared link file, and
    the real user's one stays out of it. */
inline void useTemporaryHome()
{
    char pattern[] = "/tmp/orvane-bench-home-XXXXXX";
    if (const char* dir = ::mkdtemp (pattern))
    {
        const std::string home (dir);
        ::setenv ("HOME", home.c_str(), 1);
        ::setenv ("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    }
}

/** A looped stereo test signal, one second at the rate. */
struct StereoLoop
{
    std::vector<float> left, right;
};

/** Seeded white noise at 0.3 peak, independent per channel. */
inline StereoLoop whiteNoise (double rate)
{
    StereoLoop s;
    const auto n = (size_t) rate;
    s.left.resize (n);
    s.right.resize (n);
    juce::Random rng (1);
    for (size_t i = 0; i < n; ++i)
    {
        s.left[i] = 0.3f * (rng.nextFloat() * 2.0f - 1.0f);
        s.right[i] = 0.3f * (rng.nextFloat() * 2.0f - 1.0f);
    }
    return s;
}

/** Techno-like loop at 128 BPM: a pitched-down kick on every beat, an off-beat sub bass, sixteenth
    closed hats (decaying noise, different per channel) and a quiet detuned chord; peaks near -3 dBFS. */
inline StereoLoop technoLoop (double rate)
{
    StereoLoop s;
    const auto n = (size_t) rate;
    s.left.resize (n);
    s.right.resize (n);
    juce::Random rng (7);
    constexpr double twoPi = 6.283185307179586;
    const double beat = 60.0 / 128.0;
    double kickPhase = 0.0;
    for (size_t i = 0; i < n; ++i)
    {
        const double t = (double) i / rate;
        const double tb = std::fmod (t, beat);
        const double t16 = std::fmod (t, beat / 4.0);
        kickPhase += twoPi * (45.0 + 110.0 * std::exp (-tb / 0.03)) / rate;
        const double kick = 0.55 * std::sin (kickPhase) * std::exp (-tb / 0.18);
        const double off = std::fmod (t + beat / 2.0, beat);
        const double bass = 0.22 * std::sin (twoPi * 55.0 * t) * (1.0 - std::exp (-off / 0.01)) * std::exp (-off / 0.12);
        const double hatEnv = std::exp (-t16 / 0.015);
        const double chord = 0.04 * (std::sin (twoPi * 220.0 * t) + std::sin (twoPi * 277.2 * t) + std::sin (twoPi * 329.6 * t));
        const double hl = 0.12 * hatEnv * (rng.nextFloat() * 2.0 - 1.0);
        const double hr = 0.12 * hatEnv * (rng.nextFloat() * 2.0 - 1.0);
        s.left[i] = (float) (kick + bass + chord + hl);
        s.right[i] = (float) (kick + bass + 0.9 * chord + hr);
    }
    return s;
}
} // namespace kaldra::bench
