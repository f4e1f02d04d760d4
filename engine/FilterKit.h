#pragma once

#include "engine/ModuleTypes.h"

#include <algorithm>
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

/** Two doubles, one per channel, that add, subtract and multiply lane by lane: the sample type
    of the stereo sections, so both channels run in one 2-wide operation. Each lane's result is
    exactly the double arithmetic of one channel. Worth it: the match EQ's fifteen bells on both
    channels take 12.8 us per 512-sample block at 48 kHz this way against 38 us channel by
    channel (orvane_bench Module_MatchEq/48000/512). */
struct DoublePair
{
#if KALDRA_STEREO_SSE2
    __m128d v;

    DoublePair() noexcept : v (_mm_setzero_pd()) {}
    explicit DoublePair (double both) noexcept : v (_mm_set1_pd (both)) {}
    explicit DoublePair (__m128d lanes) noexcept : v (lanes) {}

    friend DoublePair operator+ (DoublePair a, DoublePair b) noexcept { return DoublePair (_mm_add_pd (a.v, b.v)); }
    friend DoublePair operator- (DoublePair a, DoublePair b) noexcept { return DoublePair (_mm_sub_pd (a.v, b.v)); }
    friend DoublePair operator* (DoublePair a, DoublePair b) noexcept { return DoublePair (_mm_mul_pd (a.v, b.v)); }

    double lane (int i) const noexcept
    {
        alignas (16) double d[2];
        _mm_store_pd (d, v);
        return d[i & 1];
    }

    void setLane (int i, double x) noexcept
    {
        alignas (16) double d[2];
        _mm_store_pd (d, v);
        d[i & 1] = x;
        v = _mm_load_pd (d);
    }

    /** Lane i from a, the other lane from b. */
    static DoublePair withLane (int i, DoublePair a, DoublePair b) noexcept
    {
        return DoublePair ((i & 1) == 0 ? _mm_move_sd (b.v, a.v) : _mm_move_sd (a.v, b.v));
    }
#else
    double v[2] {};

    DoublePair() noexcept = default;
    explicit DoublePair (double both) noexcept : v { both, both } {}

    friend DoublePair operator+ (DoublePair a, DoublePair b) noexcept { return pair (a.v[0] + b.v[0], a.v[1] + b.v[1]); }
    friend DoublePair operator- (DoublePair a, DoublePair b) noexcept { return pair (a.v[0] - b.v[0], a.v[1] - b.v[1]); }
    friend DoublePair operator* (DoublePair a, DoublePair b) noexcept { return pair (a.v[0] * b.v[0], a.v[1] * b.v[1]); }

    double lane (int i) const noexcept { return v[i & 1]; }
    void setLane (int i, double x) noexcept { v[i & 1] = x; }

    static DoublePair pair (double first, double second) noexcept
    {
        DoublePair p;
        p.v[0] = first;
        p.v[1] = second;
        return p;
    }

    /** Lane i from a, the other lane from b. */
    static DoublePair withLane (int i, DoublePair a, DoublePair b) noexcept
    {
        return (i & 1) == 0 ? pair (a.v[0], b.v[1]) : pair (b.v[0], a.v[1]);
    }
#endif
};

/** Two channels' float samples, the stereo sections' input and output. */
struct FloatPair
{
#if KALDRA_STEREO_SSE2
    __m128 v; // the channels in the two low elements

    static FloatPair of (float first, float second) noexcept { return { _mm_setr_ps (first, second, 0.0f, 0.0f) }; }
    float first() const noexcept { return _mm_cvtss_f32 (v); }
    float second() const noexcept { return _mm_cvtss_f32 (_mm_shuffle_ps (v, v, _MM_SHUFFLE (1, 1, 1, 1))); }
    friend FloatPair operator+ (FloatPair a, FloatPair b) noexcept { return { _mm_add_ps (a.v, b.v) }; }
    /** Lane i from a, the other lane from b. */
    static FloatPair withLane (int i, FloatPair a, FloatPair b) noexcept
    {
        return { (i & 1) == 0 ? _mm_move_ss (b.v, a.v) : _mm_move_ss (a.v, b.v) };
    }
#else
    float v[2];

    static FloatPair of (float first, float second) noexcept { return { { first, second } }; }
    float first() const noexcept { return v[0]; }
    float second() const noexcept { return v[1]; }
    friend FloatPair operator+ (FloatPair a, FloatPair b) noexcept { return { { a.v[0] + b.v[0], a.v[1] + b.v[1] } }; }
    /** Lane i from a, the other lane from b. */
    static FloatPair withLane (int i, FloatPair a, FloatPair b) noexcept
    {
        return (i & 1) == 0 ? of (a.v[0], b.v[1]) : of (b.v[0], a.v[1]);
    }
#endif
};

/** The float samples a section of each sample type takes, and the conversions at its edges:
    samples enter as floats, run in double and leave rounded to float for the next stage. */
template <typename Sample>
struct SectionSamples;

template <>
struct SectionSamples<double>
{
    using Floats = float;
    static double widen (float x) noexcept { return (double) x; }
    static float narrow (double y) noexcept { return (float) y; }
};

template <>
struct SectionSamples<DoublePair>
{
    using Floats = FloatPair;
#if KALDRA_STEREO_SSE2
    static DoublePair widen (FloatPair x) noexcept
    {
        return DoublePair (_mm_cvtps_pd (x.v));
    }
    static FloatPair narrow (DoublePair y) noexcept { return { _mm_cvtpd_ps (y.v) }; }
#else
    static DoublePair widen (FloatPair x) noexcept
    {
        return DoublePair::pair (x.v[0], x.v[1]);
    }
    static FloatPair narrow (DoublePair y) noexcept { return { { (float) y.v[0], (float) y.v[1] } }; }
#endif
};

/** One second-order section in transposed direct form II, double coefficients and state, over
    one channel (double) or two side by side (DoublePair). */
template <typename Sample>
struct Biquad
{
    using Floats = typename SectionSamples<Sample>::Floats;

    Sample b0 { 1.0 }, b1 {}, b2 {}, a1 {}, a2 {};
    Sample s1 {}, s2 {};

    /** Copies new coefficients in (to every lane); the state is kept so a redesign does not click. */
    void setCoefficients (const BiquadCoefficients& c) noexcept
    {
        b0 = Sample (c.b0);
        b1 = Sample (c.b1);
        b2 = Sample (c.b2);
        a1 = Sample (c.a1);
        a2 = Sample (c.a2);
    }

    /** Identity coefficients with zero state. */
    void setIdentity() noexcept { *this = Biquad(); }

    void clearState() noexcept { s1 = s2 = Sample(); }

    /** One sample through the section in double. */
    inline Sample tick (Sample x) noexcept
    {
        const Sample y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }

    /** One sample through the section; the result is rounded to float for the next stage. */
    inline Floats process (Floats input) noexcept
    {
        using S = SectionSamples<Sample>;
        return S::narrow (tick (S::widen (input)));
    }

    /** Both channels in place (two-lane sections only). */
    inline void process (float& first, float& second) noexcept
    {
        const auto y = process (FloatPair::of (first, second));
        first = y.first();
        second = y.second();
    }

    /** One lane as a one-channel section (a copy). */
    Biquad<double> getLane (int lane) const noexcept
    {
        Biquad<double> s;
        s.b0 = b0.lane (lane);
        s.b1 = b1.lane (lane);
        s.b2 = b2.lane (lane);
        s.a1 = a1.lane (lane);
        s.a2 = a2.lane (lane);
        s.s1 = s1.lane (lane);
        s.s2 = s2.lane (lane);
        return s;
    }

    /** Takes a lane's state back from a copy made by getLane. */
    void setLaneState (int lane, const Biquad<double>& s) noexcept
    {
        s1.setLane (lane, s.s1);
        s2.setLane (lane, s.s2);
    }

    /** One sample through one lane only, the same arithmetic as the one-channel section. */
    inline float processLane (int lane, float input) noexcept
    {
        auto plain = getLane (lane);
        const float y = plain.process (input);
        setLaneState (lane, plain);
        return y;
    }
};

using BiquadSection = Biquad<double>;
using StereoBiquadSection = Biquad<DoublePair>;

/** A second-order section with the response of a biquad, run as a trapezoidal state-variable
    filter over one channel (double) or two side by side (DoublePair), for filters whose settings
    may change every block.

    Its integrators hold the band-pass state scaled by the damping k and the low-pass state by
    min (1, k), so each state's largest steady level is about the input's whatever the setting:
    a new setting takes over states of the size it would have made itself, and the band-pass part
    of the output carries on without a jump. Unscaled, a jump from a narrow to a wide bell of the
    same gain multiplied the ringing band-pass state by the ratio of the two qs (+20 dB over the
    loudest response with the q alone jumping every 32 samples; +15 dB at 512). */
template <typename Sample>
struct Svf
{
    using Floats = typename SectionSamples<Sample>::Floats;

    // v1 = a1 s1 + r1 s2 + p1 x, v2 = q1 s1 + r2 s2 + q3 x; y = m0 x + m1 v1 + m2 v2.
    Sample a1 {}, r1 {}, p1 {}, q1 {}, r2 { 1.0 }, q3 {};
    Sample m0 { 1.0 }, m1 {}, m2 {};
    Sample s1 {}, s2 {};
    bool passesThrough = false; // numerator equals denominator: the output is the input
    double designedWarp = 0.0;  // g = tan (w / 2) of the design the states were made with

    /** Takes the biquad's response: same poles, same zeros, same gain. The scaled states are
        kept, so a redesign does not click. Coefficients with poles outside the unit circle are ignored. */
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
        // Numerator d0 (b0 + b1 z^-1 + b2 z^-2) = n0 D(z) + n1 g (1 - z^-2) + n2 g^2 (1 + z^-1)^2.
        const double n0 = d0 * (c.b0 - c.b1 + c.b2) * 0.25;
        const double n1 = (d0 * (c.b0 - c.b2) - 2.0 * g * k * n0) / (2.0 * g);
        const double n2 = (d0 * c.b1 - 2.0 * (g * g - 1.0) * n0) / (2.0 * g * g);
        // The states' scales: band-pass by the damping, low-pass by min (1, damping). For a shape
        // whose numerator is itself a damped pair (bells, shelves) the damping taken is the mean of
        // the two, which for a bell is 1 / q whatever its gain: a gain change alone then leaves the
        // states as they are and only the q rescales them. Scaled by the gain as well, a wide bell
        // whose gain jumped every block pumped its low-pass state up block after block.
        // Cut and pass shapes have their zeros at 0 or at the Nyquist frequency and keep k.
        const double atDc = n0 + n2, atNyquist = n0;
        const bool dampedZeros = atDc > 1.0e-6 && atNyquist > 1.0e-6;
        const double numeratorDamping = dampedZeros ? (n0 * k + n1) / std::sqrt (atNyquist * atDc) : 0.0;
        const double damping = numeratorDamping > 0.0 ? std::sqrt (k * numeratorDamping) : k;
        const double c1 = damping, c2 = std::min (1.0, damping);
        // A bell is flat away from its centre. When its centre falls, the states go on shrunk by
        // the ratio of the frequencies, the size the new bell's own states give what lies above
        // its centre, rather than as a snapshot that the slower bell then holds for its whole decay
        // and a later gain reads out (a wide bell dropping from 7 kHz to 50 Hz kept a low-pass state
        // at the level its input had two blocks earlier, +13 dB over the loudest response).
        const bool flatEnds = std::abs (n0 - 1.0) < 1.0e-6 && std::abs (n2) < 1.0e-6;
        if (flatEnds && numeratorDamping > 0.0 && g < designedWarp)
        {
            const Sample shrink (g / designedWarp);
            s1 = s1 * shrink;
            s2 = s2 * shrink;
        }
        designedWarp = g;
        a1 = Sample (1.0 / d0);
        r1 = Sample (-c1 / c2 * g / d0);
        p1 = Sample (c1 * g / d0);
        q1 = Sample (c2 / c1 * g / d0);
        r2 = Sample ((1.0 + g * k) / d0);
        q3 = Sample (c2 * g * g / d0);
        m0 = Sample (n0);
        m1 = Sample (n1 / c1);
        m2 = Sample (n2 / c2);
        passesThrough = c.b0 == 1.0 && c.b1 == c.a1 && c.b2 == c.a2;
    }

    /** Identity: the output is the input; zero state. */
    void setIdentity() noexcept { *this = Svf(); }

    void clearState() noexcept { s1 = s2 = Sample(); }

    /** Advances the integrators by one sample, giving the band-pass and low-pass taps. */
    inline void integrate (Sample x, Sample& v1, Sample& v2) noexcept
    {
        v1 = a1 * s1 + r1 * s2 + p1 * x;
        v2 = q1 * s1 + r2 * s2 + q3 * x;
        s1 = v1 + v1 - s1;
        s2 = v2 + v2 - s2;
    }

    /** One sample through the section in double. */
    inline Sample tick (Sample x) noexcept
    {
        Sample v1, v2;
        integrate (x, v1, v2);
        return m0 * x + m1 * v1 + m2 * v2;
    }

    /** One sample through the section; the result is rounded to float for the next stage. */
    inline Floats process (Floats input) noexcept
    {
        using S = SectionSamples<Sample>;
        const Sample x = S::widen (input);
        Sample v1, v2;
        integrate (x, v1, v2);
        // A flat response hands the input straight on, so a chain of flat bands adds no delay
        // to the signal path; the integrators still run, ready for the next redesign.
        if (passesThrough)
            return input;
        return S::narrow (m0 * x + m1 * v1 + m2 * v2);
    }

    /** Both channels in place (two-lane sections only). */
    inline void process (float& first, float& second) noexcept
    {
        const auto y = process (FloatPair::of (first, second));
        first = y.first();
        second = y.second();
    }

    /** One lane as a one-channel section (a copy). */
    Svf<double> getLane (int lane) const noexcept
    {
        Svf<double> s;
        s.a1 = a1.lane (lane);
        s.r1 = r1.lane (lane);
        s.p1 = p1.lane (lane);
        s.q1 = q1.lane (lane);
        s.r2 = r2.lane (lane);
        s.q3 = q3.lane (lane);
        s.m0 = m0.lane (lane);
        s.m1 = m1.lane (lane);
        s.m2 = m2.lane (lane);
        s.s1 = s1.lane (lane);
        s.s2 = s2.lane (lane);
        s.passesThrough = passesThrough;
        s.designedWarp = designedWarp;
        return s;
    }

    /** Takes a lane's state back from a copy made by getLane. */
    void setLaneState (int lane, const Svf<double>& s) noexcept
    {
        s1.setLane (lane, s.s1);
        s2.setLane (lane, s.s2);
    }

    /** One sample through one lane only, the same arithmetic as the one-channel section. */
    inline float processLane (int lane, float input) noexcept
    {
        auto plain = getLane (lane);
        const float y = plain.process (input);
        setLaneState (lane, plain);
        return y;
    }

    /** One sample through this section and, from the same integrators, through a twin with the
        same denominator and state (the low-pass and high-pass at one split frequency, fed the same
        input): each output is what its own process gives, and the twin's state is not touched. */
    inline void processWithTwin (Floats input, const Svf& twin, Floats& out, Floats& twinOut) noexcept
    {
        using S = SectionSamples<Sample>;
        const Sample x = S::widen (input);
        Sample v1, v2;
        integrate (x, v1, v2);
        out = passesThrough ? input : S::narrow (m0 * x + m1 * v1 + m2 * v2);
        twinOut = twin.passesThrough ? input : S::narrow (twin.m0 * x + twin.m1 * v1 + twin.m2 * v2);
    }

    /** processWithTwin on one lane only, the same arithmetic as the one-channel sections. */
    inline void processLaneWithTwin (int lane, float input, const Svf& twin, float& out, float& twinOut) noexcept
    {
        auto plain = getLane (lane);
        plain.processWithTwin (input, twin.getLane (lane), out, twinOut);
        setLaneState (lane, plain);
    }

    /** Both lanes' sample, of which only the given lane goes through the section (two-lane
        sections only): the other lane's sample comes back as it went in and its state waits.
        The lane's result is processLane's; both lanes run and the other is put back, cheaper
        than taking the lane out. */
    inline Floats processOneLane (int lane, Floats input) noexcept
    {
        const Sample kept1 = s1, kept2 = s2;
        const Floats y = process (input);
        s1 = Sample::withLane (lane, s1, kept1);
        s2 = Sample::withLane (lane, s2, kept2);
        return Floats::withLane (lane, y, input);
    }
};

using SvfSection = Svf<double>;
using StereoSvfSection = Svf<DoublePair>;

/** Runs n samples of both channels in place through count sections in turn (sections[0] first).
    The result is what running the sections one after another over the block gives; the work goes
    two sections at a time with their state kept in registers. */
void processStereoCascade (StereoBiquadSection* const* sections, int count, float* first, float* second, int n) noexcept;

/** Advances the integrators of count sections over n samples, section k over its own inputs[k]
    (already in double), exactly as n calls of its process would, without producing the output:
    for sections whose output is their input, so only their state is wanted. The sections run
    together, a few at a time with their state kept in registers, instead of one after another;
    two sections to a vector where the processor has four-wide double vectors. */
void advanceSvfStates (StereoSvfSection* const* sections, const DoublePair* const* inputs, int count, int n) noexcept;

/** advanceSvfStates in two-wide vectors only, as on processors without the wider ones. */
void advanceSvfStatesTwoWide (StereoSvfSection* const* sections, const DoublePair* const* inputs, int count, int n) noexcept;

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
        splitWith (
            x, [this, c] (int k, float v) { return sections[k].processLane (c, v); },
            [this, c] (int k, int twin, float v, float& a, float& b) {
                sections[k].processLaneWithTwin (c, v, sections[twin], a, b);
            },
            lowOut, midOut, highOut);
    }

    /** Splits one sample of both channels at once: bands {low, mid, high} of each. Every channel
        gets exactly the result split (channel, ...) gives. */
    inline void splitStereo (float first, float second, float (&firstBands)[3], float (&secondBands)[3]) noexcept
    {
        FloatPair bands[3];
        splitWith (
            FloatPair::of (first, second), [this] (int k, FloatPair v) { return sections[k].process (v); },
            [this] (int k, int twin, FloatPair v, FloatPair& a, FloatPair& b) { sections[k].processWithTwin (v, sections[twin], a, b); },
            bands[0], bands[1], bands[2]);
        for (int b = 0; b < 3; ++b)
        {
            firstBands[b] = bands[b].first();
            secondBands[b] = bands[b].second();
        }
    }

    float getLowerFrequency() const noexcept { return appliedF1; }
    float getUpperFrequency() const noexcept { return appliedF2; }
    double getSampleRate() const noexcept { return sampleRate; }

    /** A copy of one channel's section, for displays and tests; a twin carries the state it shares. */
    SvfSection getSection (int channel, int index) const noexcept
    {
        auto s = sections[index].getLane (channel);
        if (index == 2 || index == 6 || index == 10)
        {
            const auto shared = sections[index - 2].getLane (channel);
            s.s1 = shared.s1;
            s.s2 = shared.s2;
        }
        return s;
    }

    static constexpr int numSections = 12;

private:
    /** The split's topology, for one channel or both: section k runs as run (k, samples), and the
        low-pass k and high-pass twin that take the same input as runTwin (k, twin, samples, a, b):
        they have the same denominator and so the same state, which k's integrators carry for both.
        The low path passes the upper split's all-pass (its low-pass plus high-pass pair), so the
        bands stay in phase and sum to an all-pass. */
    template <typename Floats, typename Run, typename RunTwin>
    static inline void splitWith (Floats x, Run&& run, RunTwin&& runTwin, Floats& lowOut, Floats& midOut, Floats& highOut) noexcept
    {
        Floats a, b;
        runTwin (0, 2, x, a, b);
        const Floats lowPath = run (1, a);
        const Floats highPath = run (3, b);
        runTwin (4, 6, highPath, a, b);
        midOut = run (5, a);
        highOut = run (7, b);
        runTwin (8, 10, lowPath, a, b);
        const Floats lowA = run (9, a);
        const Floats lowB = run (11, b);
        lowOut = lowA + lowB;
    }

    double sampleRate = 44100.0;
    float appliedF1 = -1.0f, appliedF2 = -1.0f;
    // State-variable sections: the split frequencies may change every block. Sections 2, 6 and
    // 10 are the twins of 0, 4 and 8 and keep no state of their own.
    StereoSvfSection sections[numSections];
};

/** In place: M = (L + R) / 2 into left, S = (L - R) / 2 into right. Nothing happens for n <= 0. */
void encodeMidSide (float* left, float* right, int n) noexcept;

/** In place: L = M + S, R = M - S. Nothing happens for n <= 0. */
void decodeMidSide (float* left, float* right, int n) noexcept;
} // namespace kaldra
