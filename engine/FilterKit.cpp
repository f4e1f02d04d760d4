#include "engine/FilterKit.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace kaldra
{
namespace
{
    constexpr double pi = 3.14159265358979323846;
} // namespace

BiquadCoefficients designBiquad (int type, double sampleRate, double freqHz, double q, double gainDb) noexcept
{
    BiquadCoefficients c;
    if (type < bell || type > notch)
        return c;

    const double A = std::pow (10.0, gainDb / 40.0);
    const double f = std::min (freqHz, 0.49 * sampleRate);
    const double w = 2.0 * pi * f / sampleRate;
    const double cw = std::cos (w);
    const double sw = std::sin (w);
    const double alpha = sw / (2.0 * std::max (q, 0.05));

    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a0 = 1.0, a1 = 0.0, a2 = 0.0;

    switch (type)
    {
        case bell:
            b0 = 1.0 + alpha * A;
            b1 = -2.0 * cw;
            b2 = 1.0 - alpha * A;
            a0 = 1.0 + alpha / A;
            a1 = -2.0 * cw;
            a2 = 1.0 - alpha / A;
            break;
        case lowShelf:
        {
            const double k = 2.0 * std::sqrt (A) * alpha;
            b0 = A * ((A + 1.0) - (A - 1.0) * cw + k);
            b1 = 2.0 * A * ((A - 1.0) - (A + 1.0) * cw);
            b2 = A * ((A + 1.0) - (A - 1.0) * cw - k);
            a0 = (A + 1.0) + (A - 1.0) * cw + k;
            a1 = -2.0 * ((A - 1.0) + (A + 1.0) * cw);
            a2 = (A + 1.0) + (A - 1.0) * cw - k;
            break;
        }
        case highShelf:
        {
            const double k = 2.0 * std::sqrt (A) * alpha;
            b0 = A * ((A + 1.0) + (A - 1.0) * cw + k);
            b1 = -2.0 * A * ((A - 1.0) + (A + 1.0) * cw);
            b2 = A * ((A + 1.0) + (A - 1.0) * cw - k);
            a0 = (A + 1.0) - (A - 1.0) * cw + k;
            a1 = 2.0 * ((A - 1.0) - (A + 1.0) * cw);
            a2 = (A + 1.0) - (A - 1.0) * cw - k;
            break;
        }
        case lowCut:
            b0 = b2 = (1.0 + cw) * 0.5;
            b1 = -(1.0 + cw);
            a0 = 1.0 + alpha;
            a1 = -2.0 * cw;
            a2 = 1.0 - alpha;
            break;
        case highCut:
            b0 = b2 = (1.0 - cw) * 0.5;
            b1 = 1.0 - cw;
            a0 = 1.0 + alpha;
            a1 = -2.0 * cw;
            a2 = 1.0 - alpha;
            break;
        case notch:
        default:
            b0 = 1.0;
            b1 = -2.0 * cw;
            b2 = 1.0;
            a0 = 1.0 + alpha;
            a1 = -2.0 * cw;
            a2 = 1.0 - alpha;
            break;
    }

    c.b0 = b0 / a0;
    c.b1 = b1 / a0;
    c.b2 = b2 / a0;
    c.a1 = a1 / a0;
    c.a2 = a2 / a0;
    return c;
}

//==============================================================================
void processStereoCascade (StereoBiquadSection* const* sections, int count, float* first, float* second, int n) noexcept
{
    if (n <= 0)
        return;
    // Copies of the sections keep their coefficients and state in registers for the block; only
    // the state goes back.
    auto keepState = [] (StereoBiquadSection& target, const StereoBiquadSection& copy) {
        target.s1 = copy.s1;
        target.s2 = copy.s2;
    };
    int k = 0;
    for (; k + 1 < count; k += 2)
    {
        StereoBiquadSection a = *sections[k], b = *sections[k + 1];
        for (int i = 0; i < n; ++i)
        {
            const FloatPair y = b.process (a.process (FloatPair::of (first[i], second[i])));
            first[i] = y.first();
            second[i] = y.second();
        }
        keepState (*sections[k], a);
        keepState (*sections[k + 1], b);
    }
    if (k < count)
    {
        StereoBiquadSection a = *sections[k];
        for (int i = 0; i < n; ++i)
            a.process (first[i], second[i]);
        keepState (*sections[k], a);
    }
}

void ThreeBandCrossover::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    appliedF1 = appliedF2 = -1.0f;
    for (auto& s : sections)
        s.clearState();
}

void ThreeBandCrossover::clearState() noexcept
{
    for (auto& s : sections)
        s.clearState();
}

void ThreeBandCrossover::reset() noexcept
{
    for (auto& s : sections)
        s.setIdentity();
}

void ThreeBandCrossover::setFrequencies (float f1, float f2) noexcept
{
    // Written so that a NaN always counts as a change.
    if (! (f1 == appliedF1))
    {
        appliedF1 = f1;
        const auto lp = designBiquad (highCut, sampleRate, f1, butterworthQ, 0.0);
        const auto hp = designBiquad (lowCut, sampleRate, f1, butterworthQ, 0.0);
        sections[0].setCoefficients (lp);
        sections[1].setCoefficients (lp);
        sections[2].setCoefficients (hp);
        sections[3].setCoefficients (hp);
    }

    const float upper = std::max (1.25f * f1, f2);
    if (! (upper == appliedF2))
    {
        appliedF2 = upper;
        const auto lp = designBiquad (highCut, sampleRate, upper, butterworthQ, 0.0);
        const auto hp = designBiquad (lowCut, sampleRate, upper, butterworthQ, 0.0);
        for (int i : { 4, 5, 8, 9 })
            sections[i].setCoefficients (lp);
        for (int i : { 6, 7, 10, 11 })
            sections[i].setCoefficients (hp);
    }
}

//==============================================================================
void encodeMidSide (float* left, float* right, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const float l = left[i], r = right[i];
        left[i] = (l + r) * 0.5f;
        right[i] = (l - r) * 0.5f;
    }
}

void decodeMidSide (float* left, float* right, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const float m = left[i], s = right[i];
        left[i] = m + s;
        right[i] = m - s;
    }
}
} // namespace kaldra
