/*
 * Measures the low end of a stereo signal by two routes. One windows the mono mix, transforms it
 * and updates smoothed levels and two band energies; kickFrequency searches those levels, so it
 * runs after analyseSpectrum. The other low-passes each channel and sums products for their
 * correlation. Filtering overwrites the samples, so the spectrum must be taken first. Smoothed
 * values live with the caller, and nothing is kept here between calls.
 */
#include "editor/LowEndAnalysis.h"

#include <algorithm>

namespace kaldra::lowend
{
void fillWindow (float* window) noexcept
{
    for (int i = 0; i < frames; ++i)
        window[i] = 0.5f - 0.5f * std::cos (6.2831855f * (float) i / (float) (frames - 1));
}

std::pair<double, double> analyseSpectrum (const float* left, const float* right, const float* window, const Transform& transform,
                                           float* spectrumDb, float binHz) noexcept
{
    auto* time = transform.timeData;
    for (int i = 0; i < frames; ++i)
        time[i] = { (left[i] + right[i]) * 0.5f * window[i], 0.0f };
    transform.fft.perform (time, transform.frequencyData, false);
    const auto* spectrum = transform.frequencyData;

    double sub = 0.0, bass = 0.0;
    for (int i = 1; i < bins; ++i)
    {
        // A full-scale sine centred on a bin reaches frames / 2, halved again by the window's mean
        // of about 0.5, so 4 / frames brings it back to 1.0, or 0 dB.
        const float mag = std::abs (spectrum[i]) * 4.0f / (float) frames;
        const float level = mag > 0.0f ? std::max (20.0f * std::log10 (mag), -120.0f) : -120.0f;
        float& smoothed = spectrumDb[i];
        // Rises are taken at once, while a fall covers a fifth of the gap per call: from -20 dB
        // towards -70 dB the next value is -30 dB.
        smoothed = level > smoothed ? level : smoothed + (level - smoothed) * 0.2f;

        const float f = (float) i * binHz;
        if (f >= 20.0f && f < 60.0f)
            sub += (double) (mag * mag);
        else if (f >= 60.0f && f < 250.0f)
            bass += (double) (mag * mag);
    }
    return { sub, bass };
}

float kickFrequency (const float* spectrumDb, float binHz, float previousKickHz) noexcept
{
    if (! (binHz > 0.0f) || ! std::isfinite (binHz))
        return 0.0f;
    // Bins 1..8190 keep both neighbours inside the spectrum at any rate.
    const int i0 = (int) std::clamp (30.0f / binHz, 1.0f, (float) (bins - 2));
    const int i1 = (int) std::clamp (100.0f / binHz, 0.0f, (float) (bins - 2));

    float best = -80.0f;
    int peak = -1;
    for (int i = i0; i <= i1; ++i)
    {
        const float v = spectrumDb[i];
        if (v > best && v >= spectrumDb[i - 1] && v >= spectrumDb[i + 1])
        {
            best = v;
            peak = i;
        }
    }
    if (peak < 0)
        return 0.0f;

    const float a = spectrumDb[peak - 1], b = spectrumDb[peak], c = spectrumDb[peak + 1];
    const float d = a - 2.0f * b + c;
    // The parabola's vertex leans towards the louder neighbour: levels -12, -10, -11 give d = -3
    // and delta = 0.17 of a bin upwards. A nearly flat top would divide by almost zero, so it
    // keeps the bin centre.
    const float delta = std::abs (d) > 0.000001f ? std::clamp (0.5f * (a - c) / d, -0.5f, 0.5f) : 0.0f;
    const float f = ((float) peak + delta) * binHz;
    return previousKickHz > 0.0f ? previousKickHz + (f - previousKickHz) * 0.3f : f;
}

void lowPassTwice (float* samples, int n, double sampleRate) noexcept
{
    const double fc = std::isnan (sampleRate) ? 150.0 : std::min (150.0, 0.49 * sampleRate);
    const double q = 0.70710678;
    const double w = 2.0 * juce::MathConstants<double>::pi * fc / sampleRate;
    const double alpha = std::sin (w) / (2.0 * q), a0 = 1.0 + alpha;
    const double b0 = (1.0 - std::cos (w)) / 2.0 / a0, b1 = (1.0 - std::cos (w)) / a0, b2 = b0;
    const double a1 = -2.0 * std::cos (w) / a0, a2 = (1.0 - alpha) / a0;

    // The state starts at zero on each call, so the first outputs carry a settling transient that
    // the caller leaves out of the correlation.
    double s1a = 0.0, s2a = 0.0, s1b = 0.0, s2b = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double x = samples[i];
        const double ya = b0 * x + s1a;
        s1a = b1 * x - a1 * ya + s2a;
        s2a = b2 * x - a2 * ya;
        const double xb = (float) ya; // the first section's output is rounded before the second
        const double yb = b0 * xb + s1b;
        s1b = b1 * xb - a1 * yb + s2b;
        s2b = b2 * xb - a2 * yb;
        samples[i] = (float) yb;
    }
}

// n is the end index, not a count: from 2048 to 16384 sums 14336 frames.
CorrelationSums correlationSums (const float* left, const float* right, int from, int n) noexcept
{
    CorrelationSums s;
    for (int i = from; i < n; ++i)
    {
        s.lr += (double) (left[i] * right[i]);
        s.ll += (double) (left[i] * left[i]);
        s.rr += (double) (right[i] * right[i]);
    }
    return s;
}
} // namespace kaldra::lowend
