#pragma once

// Small signal tools for the module tests: test tones, tone amplitudes and block runners.

#include <cmath>
#include <complex>
#include <vector>

namespace moduletest
{
constexpr double pi = 3.14159265358979323846;

inline std::vector<float> sine (double freq, double fs, int n, double amplitude = 1.0, double phase = 0.0)
{
    std::vector<float> x ((size_t) n);
    for (int i = 0; i < n; ++i)
        x[(size_t) i] = (float) (amplitude * std::sin (2.0 * pi * freq * i / fs + phase));
    return x;
}

/** Amplitude of the component at freq over [start, start + length), Hann-windowed so that
    neighbouring tones and harmonics do not leak into one another. */
inline double toneAmplitude (const std::vector<float>& x, int start, int length, double freq, double fs)
{
    std::complex<double> acc { 0.0, 0.0 };
    double windowSum = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (2.0 * pi * (i + 0.5) / length);
        const double phase = -2.0 * pi * freq * i / fs;
        acc += w * (double) x[(size_t) (start + i)] * std::complex<double> (std::cos (phase), std::sin (phase));
        windowSum += w;
    }
    return 2.0 * std::abs (acc) / windowSum;
}

inline double toDb (double gain) { return 20.0 * std::log10 (gain); }

inline double rms (const std::vector<float>& x, int start, int length)
{
    double sum = 0.0;
    for (int i = start; i < start + length; ++i)
        sum += (double) x[(size_t) i] * x[(size_t) i];
    return std::sqrt (sum / length);
}

/** Prewarped frequency ratio of the bilinear transform: the digital filter at f behaves like the
    analogue prototype at this normalised frequency. */
inline double warped (double f, double corner, double fs)
{
    return std::tan (pi * f / fs) / std::tan (pi * corner / fs);
}

/** Magnitude of a fourth-order Linkwitz-Riley low-pass and high-pass (squared Butterworth). */
inline double lr4LowMagnitude (double f, double corner, double fs)
{
    const double w4 = std::pow (warped (f, corner, fs), 4.0);
    return 1.0 / (1.0 + w4);
}
inline double lr4HighMagnitude (double f, double corner, double fs)
{
    const double w4 = std::pow (warped (f, corner, fs), 4.0);
    return w4 / (1.0 + w4);
}

/** Runs a three-argument process (first, second, n) over whole signals in blocks of blockSize. */
template <typename Module>
void runBlocks (Module& m, std::vector<float>& first, std::vector<float>& second, int blockSize)
{
    const int n = (int) first.size();
    for (int offset = 0; offset < n; offset += blockSize)
        m.process (first.data() + offset, second.data() + offset, std::min (blockSize, n - offset));
}

/** Same for the latency-carrying modules with their switch argument. */
template <typename Module>
void runBlocksSwitched (Module& m, std::vector<float>& first, std::vector<float>& second, int blockSize, bool on)
{
    const int n = (int) first.size();
    for (int offset = 0; offset < n; offset += blockSize)
        m.process (first.data() + offset, second.data() + offset, std::min (blockSize, n - offset), on);
}
} // namespace moduletest
