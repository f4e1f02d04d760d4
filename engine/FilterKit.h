#pragma once

#include "engine/ModuleTypes.h"

#include <cmath>

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
 #define KALDRA_STEREO_SSE2 1
#endif

namespace kaldra
{
/** Filter shapes, in the order of the EQ band type choice list; any other value passes through. */
enum FilterType : int
{
    bell = 0,
    lowShelf = 1,
    highShelf = 2,
    lowCut = 3,
    highCut = 4,
    notch = 5
};

/** Five biquad coefficients, already divided by a0. */
struct BiquadCoefficients
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
};

/** One second-order section in transposed direct form II, double coefficients and state. */
struct BiquadSection
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double s1 = 0.0, s2 = 0.0;

    /** Copies new coefficients in; the state is kept so a redesign does not click. */
    void setCoefficients (const BiquadCoefficients& c) noexcept
    {
        b0 = c.b0;
        b1 = c.b1;
        b2 = c.b2;
        a1 = c.a1;
        a2 = c.a2;
    }

    /** Identity coefficients with zero state. */
    void setIdentity() noexcept
    {
        b0 = 1.0;
        b1 = b2 = a1 = a2 = 0.0;
        s1 = s2 = 0.0;
    }

    void clearState() noexcept { s1 = s2 = 0.0; }

    /** One sample through the section; the result is rounded to float for the next stage. */
    inline float process (float input) noexcept
    {
        const double x = input;
        const double y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return (float) y;
    }
};

/** A second-order section with the response of a biquad, run as a trapezoidal state-variable
    filter. Its two integrator states keep their meaning whatever the coefficients, so settings
    that change every block cannot pump energy into it the way they can into a direct form. */
struct SvfSection
{
    double a1 = 0.0, a2 = 0.0, a3 = 0.0; // the integrators' gains, from tan (w / 2) and damping
    double m0 = 1.0, m1 = 0.0, m2 = 0.0; // input, band-pass and low-pass mix
    double ic1 = 0.0, ic2 = 0.0;
    bool passesThrough = false; // numerator equals denominator: the output is the input

    /** Takes the biquad's response: same poles, same zeros, same gain. The states are kept,
        so a redesign does not click. Coefficients with poles outside the unit circle are ignored. */
    void setCoefficients (const BiquadCoefficients& c) noexcept
    {
        // The bilinear map of s^2 + k s + 1 at g = tan (w / 2) has denominator
        // (1 + gk + g^2) + 2 (g^2 - 1) z^-1 + (1 - gk + g^2) z^-2; read g and k back from a1, a2.
        const double sum = 1.0 + c.a1 + c.a2, difference = 1.0 - c.a1 + c.a2;
        if (! (sum > 0.0 && difference > 0.0 && c.a2 < 1.0))
            return;
        const double g = std::sqrt (sum / difference);
        const double k = 2.0 * (1.0 - c.a2) / (difference * g);
        const double d0 = 4.0 / difference; // 1 + gk + g^2
        // Numerator d0 (b0 + b1 z^-1 + b2 z^-2) = m0 D(z) + m1 g (1 - z^-2) + m2 g^2 (1 + z^-1)^2.
        m0 = d0 * (c.b0 - c.b1 + c.b2) * 0.25;
        m1 = (d0 * (c.b0 - c.b2) - 2.0 * g * k * m0) / (2.0 * g);
        m2 = (d0 * c.b1 - 2.0 * (g * g - 1.0) * m0) / (2.0 * g * g);
        a1 = 1.0 / d0;
        a2 = g * a1;
        a3 = g * a2;
        passesThrough = c.b0 == 1.0 && c.b1 == c.a1 && c.b2 == c.a2;
    }

    void clearState() noexcept { ic1 = ic2 = 0.0; }

    /** One sample through the section; the result is rounded to float for the next stage. */
    inline float process (float input) noexcept
    {
        const double x = input;
        const double v3 = x - ic2;
        const double v1 = a1 * ic1 + a2 * v3;
        const double v2 = ic2 + a2 * ic1 + a3 * v3;
        ic1 = 2.0 * v1 - ic1;
        ic2 = 2.0 * v2 - ic2;
        // A flat response hands the input straight on, so a chain of flat bands adds no delay
        // to the signal path; the integrators still run, ready for the next redesign.
        if (passesThrough)
            return input;
        return (float) (m0 * x + m1 * v1 + m2 * v2);
    }
};

/** Two channels' second-order sections side by side (lane 0 and lane 1), so both run in one
    2-wide double operation. Each lane computes exactly what a BiquadSection computes. */
struct StereoBiquadSection
{
    alignas (16) double b0[2] { 1.0, 1.0 };
    alignas (16) double b1[2] {};
    alignas (16) double b2[2] {};
    alignas (16) double a1[2] {};
    alignas (16) double a2[2] {};
    alignas (16) double s1[2] {};
    alignas (16) double s2[2] {};

    /** New coefficients for both lanes; the state is kept. */
    void setCoefficients (const BiquadCoefficients& c) noexcept
    {
        for (int lane = 0; lane < 2; ++lane)
        {
            b0[lane] = c.b0;
            b1[lane] = c.b1;
            b2[lane] = c.b2;
            a1[lane] = c.a1;
            a2[lane] = c.a2;
        }
    }

    /** Identity coefficients with zero state in both lanes. */
    void setIdentity() noexcept { *this = StereoBiquadSection(); }

    void clearState() noexcept { s1[0] = s1[1] = s2[0] = s2[1] = 0.0; }

    /** One lane as a plain section (a copy). */
    BiquadSection getLane (int lane) const noexcept
    {
        const int c = lane & 1;
        BiquadSection s;
        s.b0 = b0[c];
        s.b1 = b1[c];
        s.b2 = b2[c];
        s.a1 = a1[c];
        s.a2 = a2[c];
        s.s1 = s1[c];
        s.s2 = s2[c];
        return s;
    }

    /** Takes a lane's state back from a copy made by getLane. */
    void setLaneState (int lane, const BiquadSection& s) noexcept
    {
        s1[lane & 1] = s.s1;
        s2[lane & 1] = s.s2;
    }

    /** One sample through one lane only, the same arithmetic as BiquadSection::process. */
    inline float processLane (int lane, float input) noexcept
    {
        const int c = lane & 1;
        const double x = input;
        const double y = b0[c] * x + s1[c];
        s1[c] = b1[c] * x - a1[c] * y + s2[c];
        s2[c] = b2[c] * x - a2[c] * y;
        return (float) y;
    }

#if KALDRA_STEREO_SSE2
    /** One sample of both lanes; input and result hold the lanes' floats in their two low elements. */
    inline __m128 process (__m128 input) noexcept
    {
        const __m128d x = _mm_cvtps_pd (input);
        const __m128d y = _mm_add_pd (_mm_mul_pd (_mm_load_pd (b0), x), _mm_load_pd (s1));
        _mm_store_pd (s1, _mm_add_pd (_mm_sub_pd (_mm_mul_pd (_mm_load_pd (b1), x), _mm_mul_pd (_mm_load_pd (a1), y)),
                                      _mm_load_pd (s2)));
        _mm_store_pd (s2, _mm_sub_pd (_mm_mul_pd (_mm_load_pd (b2), x), _mm_mul_pd (_mm_load_pd (a2), y)));
        return _mm_cvtpd_ps (y);
    }
#endif

    /** One sample of both lanes in place. */
    inline void process (float& first, float& second) noexcept
    {
#if KALDRA_STEREO_SSE2
        float out[4];
        _mm_storeu_ps (out, process (_mm_setr_ps (first, second, 0.0f, 0.0f)));
        first = out[0];
        second = out[1];
#else
        first = processLane (0, first);
        second = processLane (1, second);
#endif
    }
};

/** Runs n samples of both channels in place through count sections in turn (sections[0] first).
    The result is what running the sections one after another over the block gives; the work goes
    two sections at a time with their state kept in registers. */
void processStereoCascade (StereoBiquadSection* const* sections, int count, float* first, float* second, int n) noexcept;

/** Cookbook biquad designer shared by every module and the curve displays.
    Frequencies above 0.49 x sampleRate are pulled down to it and q is at least 0.05. */
BiquadCoefficients designBiquad (int type, double sampleRate, double freqHz, double q, double gainDb) noexcept;

/** The q of a second-order section with a maximally flat pass band. */
constexpr double butterworthQ = 0.70710678;

/** Three-band fourth-order Linkwitz-Riley split whose bands sum to an all-pass of the input. */
class ThreeBandCrossover
{
public:
    ThreeBandCrossover() noexcept { reset(); }

    /** Stores the rate and clears every state; the next setFrequencies redesigns both splits. */
    void prepare (double newSampleRate) noexcept;

    /** All 24 sections become identity sections with zero state. */
    void reset() noexcept;

    /** Zeroes the state of every section; the designed splits stay. */
    void clearState() noexcept;

    /** Redesigns only the split whose frequency changed; the upper one sits at least 1.25 x f1. */
    void setFrequencies (float f1, float f2) noexcept;

    /** Splits one sample of one channel (0 or 1) into low, mid and high. */
    inline void split (int channel, float x, float& lowOut, float& midOut, float& highOut) noexcept
    {
        const int c = channel & 1;
        auto* s = sections;
        const float lowPath = s[1].processLane (c, s[0].processLane (c, x));
        const float highPath = s[3].processLane (c, s[2].processLane (c, x));
        midOut = s[5].processLane (c, s[4].processLane (c, highPath));
        highOut = s[7].processLane (c, s[6].processLane (c, highPath));
        const float lowA = s[9].processLane (c, s[8].processLane (c, lowPath));
        const float lowB = s[11].processLane (c, s[10].processLane (c, lowPath));
        lowOut = lowA + lowB;
    }

    /** Splits one sample of both channels at once: bands {low, mid, high} of each. Every channel
        gets exactly the result split (channel, ...) gives. */
    inline void splitStereo (float first, float second, float (&firstBands)[3], float (&secondBands)[3]) noexcept
    {
#if KALDRA_STEREO_SSE2
        auto* s = sections;
        const __m128 x = _mm_setr_ps (first, second, 0.0f, 0.0f);
        const __m128 lowPath = s[1].process (s[0].process (x));
        const __m128 highPath = s[3].process (s[2].process (x));
        const __m128 mid = s[5].process (s[4].process (highPath));
        const __m128 high = s[7].process (s[6].process (highPath));
        const __m128 lowA = s[9].process (s[8].process (lowPath));
        const __m128 lowB = s[11].process (s[10].process (lowPath));
        const __m128 low = _mm_add_ps (lowA, lowB);
        // Low pair of low and mid, then high: lanes first, second of each.
        float lowMid[4], highPair[4];
        _mm_storeu_ps (lowMid, _mm_movelh_ps (low, mid));
        _mm_storeu_ps (highPair, high);
        firstBands[0] = lowMid[0];
        secondBands[0] = lowMid[1];
        firstBands[1] = lowMid[2];
        secondBands[1] = lowMid[3];
        firstBands[2] = highPair[0];
        secondBands[2] = highPair[1];
#else
        split (0, first, firstBands[0], firstBands[1], firstBands[2]);
        split (1, second, secondBands[0], secondBands[1], secondBands[2]);
#endif
    }

    float getLowerFrequency() const noexcept { return appliedF1; }
    float getUpperFrequency() const noexcept { return appliedF2; }
    double getSampleRate() const noexcept { return sampleRate; }

    /** A copy of one channel's section, for displays and tests. */
    BiquadSection getSection (int channel, int index) const noexcept { return sections[index].getLane (channel); }

    static constexpr int numSections = 12;

private:
    double sampleRate = 44100.0;
    float appliedF1 = -1.0f, appliedF2 = -1.0f;
    StereoBiquadSection sections[numSections];
};

/** In place: M = (L + R) / 2 into left, S = (L - R) / 2 into right. Nothing happens for n <= 0. */
void encodeMidSide (float* left, float* right, int n) noexcept;

/** In place: L = M + S, R = M - S. Nothing happens for n <= 0. */
void decodeMidSide (float* left, float* right, int n) noexcept;
} // namespace kaldra
