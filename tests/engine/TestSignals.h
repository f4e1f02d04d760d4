#pragma once

// Known test signals and an independent inter-sample peak reading shared by the module tests.

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace testsignals
{
constexpr double pi = 3.14159265358979323846;

struct Stereo
{
    std::vector<float> left, right;
    size_t size() const { return left.size(); }
};

inline Stereo silence (int n)
{
    return { std::vector<float> ((size_t) n, 0.0f), std::vector<float> ((size_t) n, 0.0f) };
}

inline Stereo sine (int n, double freq, double fs, double amp, double phase = 0.0, double rightPhase = 0.0)
{
    auto s = silence (n);
    for (int i = 0; i < n; ++i)
    {
        s.left[(size_t) i] = (float) (amp * std::sin (2.0 * pi * freq * i / fs + phase));
        s.right[(size_t) i] = (float) (amp * std::sin (2.0 * pi * freq * i / fs + phase + rightPhase));
    }
    return s;
}

/** Independent white noise in [-amp, amp] on each channel. */
inline Stereo whiteNoise (int n, double amp, int seed)
{
    juce::Random rng (seed);
    auto s = silence (n);
    for (int i = 0; i < n; ++i)
    {
        s.left[(size_t) i] = (float) (amp * (rng.nextDouble() * 2.0 - 1.0));
        s.right[(size_t) i] = (float) (amp * (rng.nextDouble() * 2.0 - 1.0));
    }
    return s;
}

/** Sample-exact square wave (values +-amp), so every edge is a full-scale step. */
inline Stereo square (int n, double freq, double fs, double amp)
{
    auto s = silence (n);
    for (int i = 0; i < n; ++i)
    {
        const double phase = std::fmod (freq * i / fs, 1.0);
        const float v = (float) (phase < 0.5 ? amp : -amp);
        s.left[(size_t) i] = v;
        s.right[(size_t) i] = (float) (std::fmod (freq * i / fs + 0.25, 1.0) < 0.5 ? amp : -amp);
    }
    return s;
}

/** A club-track-like mix: four-on-the-floor kick, bass, off-beat hats and a pad, peaking near peakAmp. */
inline Stereo musicLike (int n, double fs, double peakAmp, int seed)
{
    juce::Random rng (seed);
    auto s = silence (n);
    const double beat = 60.0 / 128.0;
    double hatL = 0.0, hatR = 0.0, prevL = 0.0, prevR = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double t = i / fs;
        const double inBeat = std::fmod (t, beat);
        const double kickFreq = 50.0 + 120.0 * std::exp (-inBeat * 40.0);
        const double kick = std::sin (2.0 * pi * kickFreq * inBeat) * std::exp (-inBeat * 9.0);
        const double bass = 0.35 * std::sin (2.0 * pi * 55.0 * t) * (inBeat > 0.12 ? 1.0 : 0.2);
        const double offBeat = std::fmod (t + beat * 0.5, beat);
        const double hatEnv = std::exp (-offBeat * 60.0);
        // High-passed noise for the hats: first difference of white noise.
        const double nl = rng.nextDouble() * 2.0 - 1.0, nr = rng.nextDouble() * 2.0 - 1.0;
        hatL = (nl - prevL) * 0.5;
        hatR = (nr - prevR) * 0.5;
        prevL = nl;
        prevR = nr;
        const double pad = 0.12 * (std::sin (2.0 * pi * 440.0 * t) + std::sin (2.0 * pi * 554.37 * t + 1.0) + std::sin (2.0 * pi * 659.25 * t + 2.0));
        const double mono = 0.8 * kick + bass;
        s.left[(size_t) i] = (float) (peakAmp * 0.55 * (mono + 0.6 * hatEnv * hatL + pad));
        s.right[(size_t) i] = (float) (peakAmp * 0.55 * (mono + 0.6 * hatEnv * hatR - pad));
    }
    return s;
}

/** Kaiser-windowed sinc interpolation at 16 points per sample; the largest magnitude read.
    Independent of the product's estimator: its own filter length and window. */
inline double oversampledPeak16 (const std::vector<float>& x, size_t from = 0)
{
    constexpr int factor = 16, half = 32;
    auto besselI0 = [] (double v) {
        double sum = 1.0, term = 1.0;
        for (int k = 1; k < 30; ++k)
        {
            term *= (v / (2.0 * k)) * (v / (2.0 * k));
            sum += term;
        }
        return sum;
    };
    const double beta = 9.0;
    std::vector<std::vector<double>> taps (factor, std::vector<double> (2 * half));
    for (int p = 0; p < factor; ++p)
    {
        const double frac = (double) p / factor;
        for (int k = 0; k < 2 * half; ++k)
        {
            const double t = (double) (k - half + 1) - frac; // offset of input sample k from the point
            const double sinc = std::abs (t) < 1e-12 ? 1.0 : std::sin (pi * t) / (pi * t);
            const double r = t / (double) half;
            const double w = std::abs (r) >= 1.0 ? 0.0 : besselI0 (beta * std::sqrt (1.0 - r * r)) / besselI0 (beta);
            taps[(size_t) p][(size_t) k] = sinc * w;
        }
    }
    double peak = 0.0;
    const size_t start = std::max (from, (size_t) half);
    for (size_t i = start; i + (size_t) half < x.size(); ++i)
    {
        peak = std::max (peak, (double) std::abs (x[i]));
        for (int p = 1; p < factor; ++p)
        {
            double y = 0.0;
            const auto& tp = taps[(size_t) p];
            const float* base = x.data() + i - (size_t) half + 1;
            for (int k = 0; k < 2 * half; ++k)
                y += tp[(size_t) k] * base[k];
            peak = std::max (peak, std::abs (y));
        }
    }
    return peak;
}

inline double toDb (double gain) { return 20.0 * std::log10 (std::max (gain, 1e-12)); }

/** Runs a stereo signal through a processing callback in blocks. */
inline Stereo runBlocks (const Stereo& in, int block, const std::function<void (float*, float*, int)>& fn)
{
    Stereo out = in;
    for (size_t start = 0; start < in.size(); start += (size_t) block)
    {
        const int n = (int) std::min ((size_t) block, in.size() - start);
        fn (out.left.data() + start, out.right.data() + start, n);
    }
    return out;
}
} // namespace testsignals
