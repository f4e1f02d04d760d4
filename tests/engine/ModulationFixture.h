#pragma once

// Shared pieces of the filter-under-automation checks: a steady two-channel chord with a known
// peak, and the designed response a filter's output is bounded by.

#include "engine/FilterKit.h"
#include <juce_core/juce_core.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <vector>

namespace modulationtest
{
using Stereo = std::array<std::vector<float>, 2>;

/** Five tones between lowHz and lowHz * span at random phases, every other one inverted on the
    second channel so the channels differ. */
inline Stereo randomChord (juce::Random& rng, double fs, double lowHz, double span, double amplitude, size_t frames = 24000)
{
    constexpr double pi = 3.14159265358979323846;
    Stereo x;
    for (auto& ch : x)
        ch.assign (frames, 0.0f);
    for (int k = 0; k < 5; ++k)
    {
        const double f = lowHz * std::pow (span, rng.nextDouble()), phase = 2.0 * pi * rng.nextDouble();
        for (size_t i = 0; i < frames; ++i)
        {
            const auto v = (float) (amplitude * std::sin (2.0 * pi * f * (double) i / fs + phase));
            x[0][i] += v;
            x[1][i] += k % 2 == 0 ? v : -v;
        }
    }
    return x;
}

inline double peakOf (const Stereo& x)
{
    double peak = 0.0;
    for (const auto& ch : x)
        for (float v : ch)
            peak = std::max (peak, (double) std::abs (v));
    return peak;
}

/** Frequencies from lowHz to lowHz x span in `steps` equal ratios, where the loudest response is sought. */
inline std::vector<double> logGrid (double lowHz, double span, int steps)
{
    std::vector<double> grid;
    for (int i = 0; i <= steps; ++i)
        grid.push_back (lowHz * std::pow (span, i / (double) steps));
    return grid;
}

/** The designed section's complex response at f. */
inline std::complex<double> biquadResponse (const kaldra::BiquadCoefficients& c, double f, double fs)
{
    constexpr double pi = 3.14159265358979323846;
    const std::complex<double> z1 = std::polar (1.0, -2.0 * pi * f / fs), z2 = z1 * z1;
    return (c.b0 + c.b1 * z1 + c.b2 * z2) / (1.0 + c.a1 * z1 + c.a2 * z2);
}
} // namespace modulationtest
