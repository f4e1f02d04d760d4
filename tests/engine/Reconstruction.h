#pragma once

// What a converter would reconstruct: the band-limited signal through the samples, read at 32
// points per sample by zero-padding the spectrum (exact sinc interpolation of the padded block),
// in double. Far stronger than any finite estimator; edges ring as in any reconstruction, so
// callers fade their signals in and out or read the interior.

#include "TestSignals.h"

#include <complex>
#include <vector>

namespace reconstruction
{
using Complex = std::complex<double>;

/** In-place radix-2 transform; the length must be a power of two. inverse includes 1/n. */
inline void fft (std::vector<Complex>& a, bool inverse)
{
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap (a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1)
    {
        const double angle = 2.0 * testsignals::pi / (double) len * (inverse ? 1.0 : -1.0);
        const Complex step (std::cos (angle), std::sin (angle));
        std::vector<Complex> twiddle (len / 2);
        twiddle[0] = 1.0;
        for (size_t k = 1; k < len / 2; ++k)
            twiddle[k] = k % 64 == 0 ? std::polar (1.0, angle * (double) k) : twiddle[k - 1] * step;
        for (size_t i = 0; i < n; i += len)
            for (size_t k = 0; k < len / 2; ++k)
            {
                const Complex u = a[i + k], v = a[i + k + len / 2] * twiddle[k];
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
    }
    if (inverse)
        for (auto& v : a)
            v /= (double) n;
}

struct Peaks
{
    double first = 0.0, second = 0.0;
    double larger() const { return std::max (first, second); }
};

/** Largest magnitude of each channel's reconstruction at `factor` points per sample, read over
    samples [from, to) (to = 0: the end). The block is padded with silence to a power of two at
    least twice its length, so its end does not wrap onto its start. */
inline Peaks reconstructedPeaks (const std::vector<float>& first, const std::vector<float>& second, int factor = 32,
                                 size_t from = 0, size_t to = 0, bool periodic = false)
{
    const size_t n = first.size();
    size_t m = 1;
    while (m < (periodic ? n : 2 * n))
        m <<= 1;
    // Both channels in one transform: first + i second.
    std::vector<Complex> spectrum (m);
    for (size_t i = 0; i < n; ++i)
        spectrum[i] = Complex (first[i], second[i]);
    fft (spectrum, false);

    const size_t big = m * (size_t) factor;
    std::vector<Complex> up (big);
    for (size_t k = 0; k < m / 2; ++k)
        up[k] = spectrum[k] * (double) factor;
    for (size_t k = 1; k < m / 2; ++k)
        up[big - k] = spectrum[m - k] * (double) factor;
    // The Nyquist bin is shared between both ends so each channel stays real.
    up[m / 2] = spectrum[m / 2] * (0.5 * factor);
    up[big - m / 2] = spectrum[m / 2] * (0.5 * factor);
    fft (up, true);

    Peaks p;
    const size_t end = (to == 0 ? n : to) * (size_t) factor;
    for (size_t i = from * (size_t) factor; i < end; ++i)
    {
        p.first = std::max (p.first, std::abs (up[i].real()));
        p.second = std::max (p.second, std::abs (up[i].imag()));
    }
    return p;
}

inline double reconstructedPeak (const testsignals::Stereo& s, size_t from = 0, size_t to = 0)
{
    return reconstructedPeaks (s.left, s.right, 32, from, to).larger();
}
} // namespace reconstruction
