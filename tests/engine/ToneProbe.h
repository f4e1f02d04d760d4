#pragma once

// Test signals and measurements shared by the module tests.

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <vector>

namespace toneprobe
{
constexpr double pi = 3.14159265358979323846;

inline std::vector<float> sine (int n, double freqHz, double sampleRate, double amplitude, double phase = 0.0)
{
    std::vector<float> x ((size_t) n);
    for (int i = 0; i < n; ++i)
        x[(size_t) i] = (float) (amplitude * std::sin (2.0 * pi * freqHz * i / sampleRate + phase));
    return x;
}

/** Deterministic uniform white noise in -amplitude..amplitude. */
inline std::vector<float> noise (int n, double amplitude, std::uint32_t seed = 12345)
{
    std::vector<float> x ((size_t) n);
    std::uint32_t s = seed;
    for (auto& v : x)
    {
        s = s * 1664525u + 1013904223u;
        v = (float) (amplitude * ((double) (s >> 8) / 8388608.0 - 1.0));
    }
    return x;
}

/** Least-squares amplitude of the sinusoid at freqHz in x[from, from + count). */
inline double amplitudeAt (const std::vector<float>& x, int from, int count, double freqHz, double sampleRate)
{
    double ss = 0, cc = 0, sc = 0, xs = 0, xc = 0;
    for (int i = from; i < from + count; ++i)
    {
        const double w = 2.0 * pi * freqHz * i / sampleRate;
        const double s = std::sin (w), c = std::cos (w);
        ss += s * s;
        cc += c * c;
        sc += s * c;
        xs += x[(size_t) i] * s;
        xc += x[(size_t) i] * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = (xs * cc - xc * sc) / det;
    const double b = (xc * ss - xs * sc) / det;
    return std::sqrt (a * a + b * b);
}

inline double rms (const std::vector<float>& x, int from, int count)
{
    double sum = 0;
    for (int i = from; i < from + count; ++i)
        sum += (double) x[(size_t) i] * x[(size_t) i];
    return std::sqrt (sum / count);
}

inline double toDb (double ratio) { return 20.0 * std::log10 (ratio); }

/** Feeds two channels through process (first, second, n) in blocks of at most blockSize. */
inline void runBlocks (std::vector<float>& first, std::vector<float>& second, int blockSize,
                       const std::function<void (float*, float*, int)>& process)
{
    const int total = (int) first.size();
    for (int offset = 0; offset < total; offset += blockSize)
    {
        const int n = std::min (blockSize, total - offset);
        process (first.data() + offset, second.data() + offset, n);
    }
}

/** Magnitude in dB of a measured impulse response at one frequency (direct DFT). */
inline double responseDbFromImpulse (const std::vector<float>& h, double freqHz, double sampleRate)
{
    std::complex<double> sum = 0;
    for (size_t i = 0; i < h.size(); ++i)
        sum += (double) h[i] * std::polar (1.0, -2.0 * pi * freqHz * (double) i / sampleRate);
    return 20.0 * std::log10 (std::abs (sum));
}

/** The textbook peaking-filter magnitude in dB (RBJ cookbook), evaluated independently of the product. */
inline double cookbookBellDb (double fc, double q, double gainDb, double freqHz, double sampleRate)
{
    const double a = std::pow (10.0, gainDb / 40.0);
    const double w0 = 2.0 * pi * fc / sampleRate;
    const double alpha = std::sin (w0) / (2.0 * q);
    const std::complex<double> z1 = std::polar (1.0, -2.0 * pi * freqHz / sampleRate);
    const auto num = (1.0 + alpha * a) - 2.0 * std::cos (w0) * z1 + (1.0 - alpha * a) * z1 * z1;
    const auto den = (1.0 + alpha / a) - 2.0 * std::cos (w0) * z1 + (1.0 - alpha / a) * z1 * z1;
    return 20.0 * std::log10 (std::abs (num / den));
}
} // namespace toneprobe
