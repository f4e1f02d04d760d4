/*
 * Checks the filter designs, the sections that run them, the three-band crossover, the mid/side
 * conversion and the float tanh. Expectations come from independent sources: analog prototypes for
 * the designs, plain one-channel sections for the stereo and grouped forms, and the
 * double-precision library for tanh. Designs are checked first as formulas and then as running
 * sections, and the crossover is rebuilt from those sections. Grouped processing is held to exact
 * equality in outputs or states, so a change in the order of its float operations can fail here
 * even when the sound is the same.
 */
#include "ModulationFixture.h"
#include "engine/FastMath.h"
#include "engine/FilterKit.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cmath>
#include <complex>
#include <iterator>
#include <limits>
#include <utility>
#include <vector>

using namespace kaldra;

namespace
{
constexpr double pi = 3.14159265358979323846;

// Magnitude of the designed digital filter at frequency f.
double digitalMagnitude (const BiquadCoefficients& c, double f, double fs)
{
    // The delay z^-1 on the unit circle. It is 1 at DC and -1 at half the sample rate, and the
    // leading 1.0 in the denominator means the coefficients are already divided by a0.
    const std::complex<double> z1 = std::polar (1.0, -2.0 * pi * f / fs);
    const std::complex<double> z2 = z1 * z1;
    return std::abs ((c.b0 + c.b1 * z1 + c.b2 * z2) / (1.0 + c.a1 * z1 + c.a2 * z2));
}

// The analog prototype of each shape, evaluated at s = j * tan(w/2) / tan(w0/2): the bilinear
// transform prewarped so that f0 maps onto itself.
double prototypeMagnitude (int type, double f, double f0, double fs, double q, double gainDb)
{
    // A is the square root of the linear gain, because the bell and the shelves apply it twice. At
    // 6 dB A is 1.413, and the bell at s = j gives (A / q) / (1 / (A q)) = A^2 = 1.995, whatever q
    // is.
    const double A = std::pow (10.0, gainDb / 40.0);
    // The ratio is 1 at f0, so each shape is evaluated at s = j there. The sample rate enters only
    // through these tangents.
    const double omega = std::tan (pi * f / fs) / std::tan (pi * f0 / fs);
    const std::complex<double> s (0.0, omega);
    const std::complex<double> s2 = s * s;
    const double rootA = std::sqrt (A);
    switch (type)
    {
        case bell: return std::abs ((s2 + s * (A / q) + 1.0) / (s2 + s / (A * q) + 1.0));
        case lowShelf: return std::abs (A * (s2 + s * (rootA / q) + A) / (A * s2 + s * (rootA / q) + 1.0));
        case highShelf: return std::abs (A * (A * s2 + s * (rootA / q) + 1.0) / (s2 + s * (rootA / q) + A));
        case lowCut: return std::abs (s2 / (s2 + s / q + 1.0));
        case highCut: return std::abs (1.0 / (s2 + s / q + 1.0));
        case notch: return std::abs ((s2 + 1.0) / (s2 + s / q + 1.0));
        default: return 1.0;
    }
}

// Steady-state amplitude of a sine after a cascade of sections, measured over whole periods.
double measuredGain (std::vector<BiquadSection> cascade, double f, double fs)
{
    const int settle = (int) fs; // one second
    const int measure = (int) fs;
    double sumIn = 0.0, sumOut = 0.0;
    for (int i = 0; i < settle + measure; ++i)
    {
        const float x = (float) std::sin (2.0 * pi * f * i / fs);
        float y = x;
        for (auto& s : cascade)
            y = s.process (y);
        if (i >= settle)
        {
            sumIn += (double) x * x;
            sumOut += (double) y * y;
        }
    }
    return std::sqrt (sumOut / sumIn);
}

// Both ends are included, so count must be at least 2; with 1 the exponent would be 0 / 0. From 10
// to 1000 with 3 points gives 10, 100 and 1000.
std::vector<double> logFrequencies (double from, double to, int count)
{
    std::vector<double> f;
    for (int i = 0; i < count; ++i)
        f.push_back (from * std::pow (to / from, (double) i / (count - 1)));
    return f;
}
} // namespace

TEST (DesignBiquad, MatchesTheBilinearPrototypeAtF0DcAndNyquist)
{
    struct Case
    {
        int type;
        double f0;
        double q;
        double gainDb;
        double atF0;
        double atDc;
        double atNyquist;
    };
    // The half values are the gains at a shelf's f0, where the response is A and not A^2, so a 6
    // dB shelf stands at 3 dB there and reaches 6 dB only at its far end.
    const double g6 = std::pow (10.0, 6.0 / 20.0), g6half = std::pow (10.0, 3.0 / 20.0);
    const double gm9 = std::pow (10.0, -9.0 / 20.0), gm9half = std::pow (10.0, -4.5 / 20.0);
    const Case cases[] = {
        { bell, 1000.0, 1.4, 6.0, g6, 1.0, 1.0 },
        { bell, 80.0, 0.5, -9.0, gm9, 1.0, 1.0 },
        { lowShelf, 200.0, 0.707, 6.0, g6half, g6, 1.0 },
        { lowShelf, 3000.0, 1.0, -9.0, gm9half, gm9, 1.0 },
        { highShelf, 8000.0, 0.707, 6.0, g6half, 1.0, g6 },
        { highShelf, 500.0, 2.0, -9.0, gm9half, 1.0, gm9 },
        { lowCut, 30.0, 0.707, 12.0, 0.707, 0.0, 1.0 }, // the gain is ignored; |H(f0)| = Q
        { lowCut, 5000.0, 2.5, 0.0, 2.5, 0.0, 1.0 },
        { highCut, 15000.0, 0.707, -6.0, 0.707, 1.0, 0.0 },
        { highCut, 300.0, 4.0, 0.0, 4.0, 1.0, 0.0 },
        { notch, 1000.0, 3.0, 9.0, 0.0, 1.0, 1.0 },
        { notch, 12000.0, 0.3, 0.0, 0.0, 1.0, 1.0 },
    };
    const double fs = 48000.0;
    for (const auto& c : cases)
    {
        const auto coeffs = designBiquad (c.type, fs, c.f0, c.q, c.gainDb);
        SCOPED_TRACE (testing::Message() << "type " << c.type << " f0 " << c.f0);
        EXPECT_NEAR (digitalMagnitude (coeffs, c.f0, fs), c.atF0, 1e-9);
        EXPECT_NEAR (digitalMagnitude (coeffs, 0.0, fs), c.atDc, 1e-9);
        EXPECT_NEAR (digitalMagnitude (coeffs, fs * 0.5, fs), c.atNyquist, 1e-9);

        // The sweep stops at 23900 Hz because the prototype's tangent grows without bound towards
        // 24000 Hz. That end is covered by the separate half-rate check above.
        for (double f : logFrequencies (10.0, 23900.0, 60))
            EXPECT_NEAR (digitalMagnitude (coeffs, f, fs), prototypeMagnitude (c.type, f, c.f0, fs, c.q, c.gainDb), 1e-9)
                << "at " << f << " Hz";
    }
}

TEST (DesignBiquad, SectionFiltersASineAsDesigned)
{
    // The section's processing, not just its coefficients: a sine's steady-state gain.
    const double fs = 44100.0;
    struct Case
    {
        int type;
        double f0;
        double q;
        double gainDb;
        double probe;
    };
    const Case cases[] = {
        { bell, 1000.0, 1.0, 12.0, 1000.0 },
        { lowShelf, 100.0, 0.707, -12.0, 40.0 },
        { lowCut, 1000.0, 0.707, 0.0, 250.0 },
        { highCut, 2000.0, 0.707, 0.0, 8000.0 },
    };
    for (const auto& c : cases)
    {
        BiquadSection s;
        s.setCoefficients (designBiquad (c.type, fs, c.f0, c.q, c.gainDb));
        // The low cut at 1000 Hz probed at 250 Hz is expected at about 0.062, close to -24 dB.
        const double expected = prototypeMagnitude (c.type, c.probe, c.f0, fs, c.q, c.gainDb);
        // The tolerance is relative, with a small absolute part so that strongly attenuated probes
        // are not held to less than the float rounding of the section's output.
        EXPECT_NEAR (measuredGain ({ s }, c.probe, fs), expected, expected * 2e-3 + 1e-5) << "type " << c.type;
    }
}

// At 0 dB A is 1 and the numerator of each of these shapes equals its denominator, so the response
// must be 1 at each frequency, whatever f0 and q are.
TEST (DesignBiquad, ZeroGainShapesAreUnity)
{
    for (int type : { bell, lowShelf, highShelf })
    {
        const auto c = designBiquad (type, 48000.0, 1234.0, 0.9, 0.0);
        for (double f : logFrequencies (5.0, 24000.0, 40))
            EXPECT_NEAR (digitalMagnitude (c, f, 48000.0), 1.0, 1e-12) << "type " << type << " at " << f;
    }
}

TEST (DesignBiquad, ClampsFrequencyAndQ)
{
    // 30000 Hz lies above half of 44100 Hz, where the prewarping tangent is negative. The design
    // has to equal the one at the upper limit instead.
    const auto high = designBiquad (bell, 44100.0, 30000.0, 1.0, 6.0);
    const auto limit = designBiquad (bell, 44100.0, 21609.0, 1.0, 6.0);
    EXPECT_DOUBLE_EQ (high.b0, limit.b0);
    EXPECT_DOUBLE_EQ (high.b1, limit.b1);
    EXPECT_DOUBLE_EQ (high.a2, limit.a2);
    // The response peaks where the designer put it, 0.49 x 44.1 kHz.
    EXPECT_NEAR (digitalMagnitude (high, 21609.0, 44100.0), std::pow (10.0, 6.0 / 20.0), 1e-9);

    // Q divides the damping term, so zero would divide by zero and a negative value would turn
    // damping into growth. Both must give the design for 0.05.
    const auto qZero = designBiquad (bell, 48000.0, 1000.0, 0.0, 6.0);
    const auto qMin = designBiquad (bell, 48000.0, 1000.0, 0.05, 6.0);
    const auto qNegative = designBiquad (bell, 48000.0, 1000.0, -3.0, 6.0);
    for (const auto* c : { &qZero, &qNegative })
    {
        EXPECT_DOUBLE_EQ (c->b0, qMin.b0);
        EXPECT_DOUBLE_EQ (c->b2, qMin.b2);
        EXPECT_DOUBLE_EQ (c->a1, qMin.a1);
        EXPECT_DOUBLE_EQ (c->a2, qMin.a2);
    }
}

TEST (DesignBiquad, UnknownTypesPassThroughExactly)
{
    // The comparison is exact and a gain of 12 dB is passed in, so an unknown type has to ignore
    // its parameters and give coefficients that return the input unchanged.
    for (int type : { 6, -1, 99, -100 })
    {
        const auto c = designBiquad (type, 48000.0, 1000.0, 1.0, 12.0);
        EXPECT_EQ (c.b0, 1.0);
        EXPECT_EQ (c.b1, 0.0);
        EXPECT_EQ (c.b2, 0.0);
        EXPECT_EQ (c.a1, 0.0);
        EXPECT_EQ (c.a2, 0.0);
    }
}

TEST (BiquadSection, RedesignKeepsState)
{
    BiquadSection s;
    s.setCoefficients (designBiquad (highCut, 48000.0, 500.0, 0.707, 0.0));
    // A constant input charges the two states, so a redesign that cleared them would show in the
    // comparison below.
    for (int i = 0; i < 100; ++i)
        s.process (1.0f);
    const double s1 = s.s1, s2 = s.s2;
    s.setCoefficients (designBiquad (highCut, 48000.0, 700.0, 0.707, 0.0));
    EXPECT_EQ (s.s1, s1);
    EXPECT_EQ (s.s2, s2);
}

TEST (StereoBiquadSection, CascadeOverABlockIsEachChannelsSectionsInTurn)
{
    // Against plain single-channel sections run one after another, for odd and even counts and
    // block lengths down to one sample; the state carries from block to block.
    const double fs = 48000.0;
    // The list mixes shapes on purpose: sections with different responses make it visible when one
    // is skipped or given another's coefficients.
    const BiquadCoefficients designs[] = { designBiquad (bell, fs, 90.0, 1.2, 5.0), designBiquad (highShelf, fs, 6000.0, 0.7, -4.0),
                                           designBiquad (lowCut, fs, 30.0, 0.707, 0.0), designBiquad (notch, fs, 3000.0, 4.0, 0.0),
                                           designBiquad (highCut, fs, 15000.0, 0.9, 0.0) };
    for (int count = 1; count <= 5; ++count)
    {
        StereoBiquadSection stereo[5];
        BiquadSection plain[2][5];
        StereoBiquadSection* list[5];
        for (int k = 0; k < count; ++k)
        {
            stereo[k].setCoefficients (designs[k]);
            plain[0][k].setCoefficients (designs[k]);
            plain[1][k].setCoefficients (designs[k]);
            // The cascade takes pointers, so the sections it advances are the ones in the array,
            // whose states are compared at the end.
            list[k] = &stereo[k];
        }

        juce::Random rng (count);
        int mismatches = 0;
        // The states are not reset between these blocks. The empty one in the middle must leave
        // them as they are, or the 64 samples after it no longer match.
        for (int block : { 1, 7, 32, 0, 64, 3 })
        {
            std::vector<float> a ((size_t) block), b ((size_t) block);
            for (int i = 0; i < block; ++i)
            {
                a[(size_t) i] = rng.nextFloat() - 0.5f;
                // The second channel has its own, ten times quieter signal, so mixed-up lanes
                // cannot cancel out.
                b[(size_t) i] = 0.1f * (rng.nextFloat() - 0.5f);
            }
            // The stereo cascade overwrites its buffers, so the reference needs its copies before
            // the call.
            auto wantA = a, wantB = b;
            processStereoCascade (list, count, a.data(), b.data(), block);
            // The reference passes each sample through sections 0 to count - 1 before it takes the
            // next one. Each section outputs a float, so the rounding between sections is part of
            // what must match.
            for (int i = 0; i < block; ++i)
                for (int k = 0; k < count; ++k)
                {
                    wantA[(size_t) i] = plain[0][k].process (wantA[(size_t) i]);
                    wantB[(size_t) i] = plain[1][k].process (wantB[(size_t) i]);
                }
            for (int i = 0; i < block; ++i)
                if (a[(size_t) i] != wantA[(size_t) i] || b[(size_t) i] != wantB[(size_t) i])
                    ++mismatches;
        }
        EXPECT_EQ (mismatches, 0) << count << " sections";
        // Equal outputs could still hide a different last state, so both are compared. Lane 0
        // belongs to the first buffer and lane 1 to the second.
        for (int k = 0; k < count; ++k)
            for (int ch = 0; ch < 2; ++ch)
            {
                EXPECT_EQ (stereo[k].getLane (ch).s1, plain[ch][k].s1) << count << " sections";
                EXPECT_EQ (stereo[k].getLane (ch).s2, plain[ch][k].s2) << count << " sections";
            }
    }
}

// Flat and shaped sections, each fed its own signal, against plain one-channel sections run
// sample by sample: the states must come out bit for bit, for every count the grouping splits
// differently (threes, pairs, an odd one left) and for blocks down to one sample.
TEST (StereoSvfSection, AdvancingStatesAloneIsWhatProcessDoesToThem)
{
    const double fs = 48000.0;
    // Four of these seven designs have 0 dB gain. Their output is just the input, but their states
    // still move with the signal, and those states are what this test compares.
    const BiquadCoefficients designs[] = { designBiquad (bell, fs, 250.0, 1.0, 0.0), designBiquad (lowShelf, fs, 90.0, 0.71, 0.0),
                                           designBiquad (highShelf, fs, 12000.0, 0.71, 0.0), designBiquad (bell, fs, 3000.0, 4.0, 6.0),
                                           designBiquad (lowCut, fs, 30.0, 0.707, 0.0), designBiquad (bell, fs, 19000.0, 0.3, 0.0),
                                           designBiquad (notch, fs, 600.0, 2.0, 0.0) };
    constexpr int most = 16;
    using Advance = void (*) (StereoSvfSection* const*, const DoublePair* const*, int, int);
    // Both forms share one signature and run through the same checks, so each has to reproduce the
    // plain sections by itself.
    const std::pair<const char*, Advance> forms[] = { { "widest", advanceSvfStates }, { "two-wide", advanceSvfStatesTwoWide } };
    for (const auto& [name, advance] : forms)
        for (int count = 1; count <= most; ++count)
        {
            StereoSvfSection stereo[most];
            SvfSection plain[most][2];
            StereoSvfSection* list[most];
            for (int k = 0; k < count; ++k)
            {
                // With 16 sections and 7 designs the list repeats, so section 7 has the design of
                // section 0 but its own input and state.
                const auto& c = designs[(size_t) k % std::size (designs)];
                stereo[k].setCoefficients (c);
                plain[k][0].setCoefficients (c);
                plain[k][1].setCoefficients (c);
                list[k] = &stereo[k];
            }

            juce::Random rng (count);
            int mismatches = 0;
            for (int block : { 1, 7, 64, 0, 33, 2 })
            {
                // Unlike in a cascade, each section has its own input, so none of them waits for
                // the output of another.
                std::vector<std::vector<DoublePair>> inputs ((size_t) count, std::vector<DoublePair> ((size_t) block));
                const DoublePair* feeds[most];
                for (int k = 0; k < count; ++k)
                {
                    for (auto& x : inputs[(size_t) k])
                    {
                        const float a = rng.nextFloat() - 0.5f, b = 0.01f * (rng.nextFloat() - 0.5f);
                        // The pair holds the same two floats widened to double, and the plain
                        // sections take them as floats right after. Their outputs are dropped,
                        // since only the states matter here.
                        x = SectionSamples<DoublePair>::widen (FloatPair::of (a, b));
                        plain[k][0].process (a);
                        plain[k][1].process (b);
                    }
                    feeds[k] = inputs[(size_t) k].data();
                }
                advance (list, feeds, count, block);
                // The states are compared after each block, so a slip inside one block length
                // cannot be hidden by later ones.
                for (int k = 0; k < count; ++k)
                    for (int ch = 0; ch < 2; ++ch)
                        if (stereo[k].getLane (ch).s1 != plain[k][ch].s1 || stereo[k].getLane (ch).s2 != plain[k][ch].s2)
                            ++mismatches;
            }
            EXPECT_EQ (mismatches, 0) << name << ", " << count << " sections";
        }
}

//==============================================================================
namespace
{
struct BandResponses
{
    std::vector<float> low, mid, high;
};

// The split starts from whatever state the channel holds, so the result is an impulse response
// only for a channel that has been silent since prepare. Afterwards that channel still holds the
// tail.
BandResponses impulseResponses (ThreeBandCrossover& x, int channel, int length)
{
    BandResponses r;
    r.low.resize ((size_t) length);
    r.mid.resize ((size_t) length);
    r.high.resize ((size_t) length);
    for (int i = 0; i < length; ++i)
        x.split (channel, i == 0 ? 1.0f : 0.0f, r.low[(size_t) i], r.mid[(size_t) i], r.high[(size_t) i]);
    return r;
}

// Evaluates the Fourier sum at a single frequency, which need not fall on an FFT bin. It is only
// as good as the response is long: the tail must have died away within h.
double responseAt (const std::vector<float>& h, double f, double fs)
{
    std::complex<double> sum;
    const double w = -2.0 * pi * f / fs;
    for (size_t n = 0; n < h.size(); ++n)
        sum += (double) h[n] * std::polar (1.0, w * (double) n);
    return std::abs (sum);
}
} // namespace

TEST (ThreeBandCrossover, BandsSumFlat)
{
    struct Case
    {
        double fs;
        float f1;
        float f2;
    };
    // The last case sets the splits at the ratio 1.25, the smallest the crossover allows, where
    // the mid band is narrowest and the bands overlap the most.
    const Case cases[] = { { 48000.0, 120.0f, 2500.0f }, { 44100.0, 60.0f, 8000.0f }, { 96000.0, 400.0f, 500.0f } };
    for (const auto& c : cases)
    {
        ThreeBandCrossover x;
        x.prepare (c.fs);
        x.setFrequencies (c.f1, c.f2);
        // One crossover serves both passes. The second impulse starts clean only because each
        // channel keeps its own states.
        for (int channel : { 0, 1 })
        {
            const auto r = impulseResponses (x, channel, 1 << 16);
            std::vector<float> sum (r.low.size());
            // The sum is an all-pass: its phase turns but its magnitude stays at 1, so the check
            // is on magnitude and not on the waveform.
            for (size_t i = 0; i < sum.size(); ++i)
                sum[i] = r.low[i] + r.mid[i] + r.high[i];
            for (double f : logFrequencies (20.0, 20000.0, 48))
                EXPECT_NEAR (20.0 * std::log10 (responseAt (sum, f, c.fs)), 0.0, 1e-3)
                    << c.fs << " Hz rate, " << f << " Hz, channel " << channel;
        }
    }
}

TEST (ThreeBandCrossover, BandsHaveLinkwitzRileyMagnitudes)
{
    // Each split is a squared Butterworth pair: |LP|^2 = 1 / (1 + W^4), |HP|^2 = W^4 / (1 + W^4),
    // with the prewarped W = tan (pi f / fs) / tan (pi fc / fs). The low band also passes the
    // upper all-pass, whose magnitude is 1.
    const double fs = 48000.0, f1 = 200.0, f2 = 4000.0;
    ThreeBandCrossover x;
    x.prepare (fs);
    x.setFrequencies ((float) f1, (float) f2);
    const auto r = impulseResponses (x, 0, 1 << 15);
    auto lp = [fs] (double f, double fc) { const double w = std::tan (pi * f / fs) / std::tan (pi * fc / fs); return 1.0 / (1.0 + std::pow (w, 4.0)); };
    // W^4 / (1 + W^4) is 1 minus the low-pass value. At the split frequency W is 1 and both give
    // 0.5, so the low band at 200 Hz is expected at half amplitude, about -6 dB.
    auto hp = [&lp] (double f, double fc) { return 1.0 - lp (f, fc); };
    for (double f : { 20.0, 100.0, 200.0, 400.0, 1000.0, 4000.0, 9000.0, 20000.0 })
    {
        EXPECT_NEAR (responseAt (r.low, f, fs), lp (f, f1), 2e-4) << f;
        EXPECT_NEAR (responseAt (r.mid, f, fs), hp (f, f1) * lp (f, f2), 2e-4) << f;
        EXPECT_NEAR (responseAt (r.high, f, fs), hp (f, f1) * hp (f, f2), 2e-4) << f;
    }
}

TEST (ThreeBandCrossover, UpperSplitStaysAboveLowerAndRedesignsOnlyWhatChanged)
{
    const double fs = 48000.0;
    ThreeBandCrossover x;
    x.prepare (fs);
    // The upper split is asked for below the lower one and must be raised to 1.25 x 2000 = 2500
    // Hz.
    x.setFrequencies (2000.0f, 1000.0f);
    EXPECT_FLOAT_EQ (x.getUpperFrequency(), 2500.0f);
    SvfSection lp2500;
    lp2500.setCoefficients (designBiquad (highCut, fs, 2500.0, 0.70710678, 0.0));
    // Section 4 is one of the upper split's low-passes, so the raised frequency must have reached
    // the design and not only the getter.
    EXPECT_DOUBLE_EQ (x.getSection (1, 4).m2, lp2500.m2);
    EXPECT_DOUBLE_EQ (x.getSection (1, 4).a1, lp2500.a1);

    // Run some audio so the states are non-zero, then move only the upper split.
    float l, m, h;
    for (int i = 0; i < 64; ++i)
        x.split (0, (float) std::sin (i * 0.3), l, m, h);
    // These are copies, as the sections are about to be looked at again after the change. Sections
    // 0 and 3 belong to the lower split.
    const SvfSection before0 = x.getSection (0, 0), before3 = x.getSection (0, 3);
    // The lower frequency is repeated unchanged, so its sections must keep both coefficients and
    // states while the upper split moves.
    x.setFrequencies (2000.0f, 3000.0f);
    EXPECT_FLOAT_EQ (x.getUpperFrequency(), 3000.0f);
    const auto& after0 = x.getSection (0, 0);
    const auto& after3 = x.getSection (0, 3);
    EXPECT_EQ (after0.m2, before0.m2);
    EXPECT_EQ (after0.s1, before0.s1);
    EXPECT_EQ (after3.a1, before3.a1);
    EXPECT_EQ (after3.s2, before3.s2);
    SvfSection hp3000;
    hp3000.setCoefficients (designBiquad (lowCut, fs, 3000.0, 0.70710678, 0.0));
    // Section 11 is a high-pass of the upper split, so this shows the new frequency reaching that
    // side of the split too.
    EXPECT_DOUBLE_EQ (x.getSection (0, 11).m0, hp3000.m0);
    EXPECT_DOUBLE_EQ (x.getSection (0, 11).p1, hp3000.p1);
}

TEST (ThreeBandCrossover, StereoSplitIsEachChannelsCascadeSampleForSample)
{
    // Built here from single sections: the lower split is a Butterworth low-pass pair and high-pass
    // pair at f1; the high path is split again at f2 into mid and high, and the low path passes the
    // matching all-pass (low-pass pair plus high-pass pair at f2) so the bands stay in phase.
    struct Cascade
    {
        // Twelve sections, two for each of six filters. The low path needs its own pair of upper
        // filters, because sections carry state and cannot be shared with the high path.
        SvfSection lp1[2], hp1[2], lp2mid[2], hp2high[2], lp2low[2], hp2low[2];

        void design (double fs, float f1, float f2)
        {
            const auto a = designBiquad (highCut, fs, f1, 0.70710678, 0.0);
            const auto b = designBiquad (lowCut, fs, f1, 0.70710678, 0.0);
            // Repeats the crossover's spacing rule, so 400 and 420 Hz are built as 400 and 500 Hz.
            const auto c = designBiquad (highCut, fs, std::max (1.25f * f1, f2), 0.70710678, 0.0);
            const auto d = designBiquad (lowCut, fs, std::max (1.25f * f1, f2), 0.70710678, 0.0);
            for (int k = 0; k < 2; ++k)
            {
                lp1[k].setCoefficients (a);
                hp1[k].setCoefficients (b);
                lp2mid[k].setCoefficients (c);
                lp2low[k].setCoefficients (c);
                hp2high[k].setCoefficients (d);
                hp2low[k].setCoefficients (d);
            }
        }

        // Two equal Butterworth sections in a row square the response, which makes the
        // fourth-order split. The array is taken by reference so that the states persist from
        // sample to sample.
        static float pair (SvfSection (&s)[2], float x) { return s[1].process (s[0].process (x)); }

        void run (float x, float* bands)
        {
            const float low = pair (lp1, x), high = pair (hp1, x);
            bands[1] = pair (lp2mid, high);
            bands[2] = pair (hp2high, high);
            const float lowA = pair (lp2low, low);
            const float lowB = pair (hp2low, low);
            // Low-pass and high-pass pairs at the same frequency add up to an all-pass, so the low
            // band gets the phase turn that the other two bands get from the upper split.
            bands[0] = lowA + lowB;
        }
    };

    struct Case
    {
        double fs;
        float f1, f2, f1Later, f2Later;
    };
    // The changes cover one split at a time and both together: the first case moves only the lower
    // one, the second only the upper one, from 500 to 9000 Hz, and the third moves both and ends
    // with its upper split raised to 2500 Hz.
    const Case cases[] = { { 48000.0, 150.0f, 4000.0f, 300.0f, 4000.0f },
                           { 96000.0, 400.0f, 420.0f, 400.0f, 9000.0f },
                           { 88200.0, 60.0f, 12000.0f, 2000.0f, 1500.0f } };
    for (const auto& c : cases)
    {
        ThreeBandCrossover x;
        x.prepare (c.fs);
        x.setFrequencies (c.f1, c.f2);
        Cascade expected[2];
        for (auto& e : expected)
            e.design (c.fs, c.f1, c.f2);

        juce::Random rng (11);
        int mismatches = 0;
        for (int i = 0; i < 6000; ++i)
        {
            if (i == 3000)
            {
                // A redesign mid-stream keeps every state.
                x.setFrequencies (c.f1Later, c.f2Later);
                for (auto& e : expected)
                    e.design (c.fs, c.f1Later, c.f2Later);
            }
            const float first = rng.nextFloat() * 2.0f - 1.0f;
            // The second channel alternates 350 samples of a sine with 350 of silence, so its
            // states ring out while the first channel's noise goes on.
            const float second = i % 700 < 350 ? 0.5f * (float) std::sin (0.01 * i) : 0.0f;
            float got[2][3], want[2][3];
            x.splitStereo (first, second, got[0], got[1]);
            expected[0].run (first, want[0]);
            expected[1].run (second, want[1]);
            for (int ch = 0; ch < 2; ++ch)
                for (int band = 0; band < 3; ++band)
                    if (got[ch][band] != want[ch][band])
                        ++mismatches;
        }
        EXPECT_EQ (mismatches, 0) << c.fs << " Hz rate";

        // The single-channel call carries on from the same state with the same result.
        float low, mid, high, want[3];
        // Only channel 1 is advanced here, in the crossover and in its reference, so both entry
        // points must work on the same stored states.
        x.split (1, 0.3f, low, mid, high);
        expected[1].run (0.3f, want);
        EXPECT_EQ (low, want[0]);
        EXPECT_EQ (mid, want[1]);
        EXPECT_EQ (high, want[2]);
    }
}

// Split frequencies that jump every block (as automation at 32 or 512 samples does) must not pump
// energy into the split: each band stays within the input's peak times the band's loudest
// response among the settings visited, plus 6 dB. The responses come from the designed sections.
TEST (ThreeBandCrossover, RandomSplitsEveryBlockStayWithinTheLoudestResponse)
{
    const double fs = 48000.0;
    // The grid is logarithmic and ends at 0.49 x fs, the highest frequency a design can have, so
    // peaks near a low split are not missed between points.
    std::vector<double> grid = logFrequencies (10.0, 0.49 * fs, 400);
    for (int block : { 32, 512 })
        for (int seed : { 1, 2, 3, 4 })
        {
            juce::Random rng (seed);
            auto in = modulationtest::randomChord (rng, fs, 30.0, 500.0, 0.1);
            const double inPeak = modulationtest::peakOf (in);

            ThreeBandCrossover x;
            x.prepare (fs);
            double loudest[3] {}, outPeak[3] {};
            for (size_t start = 0; start < in[0].size(); start += (size_t) block)
            {
                // The splits are spread evenly over octaves: f1 from 20 Hz to 10 kHz and f2 from
                // 20 Hz to 20 kHz. They are drawn independently, so f2 often falls below f1 and
                // the spacing rule decides.
                const float f1 = 20.0f * std::pow (500.0f, rng.nextFloat());
                const float f2 = 20.0f * std::pow (1000.0f, rng.nextFloat());
                x.setFrequencies (f1, f2);
                // The split's bands as designed: LR4 low, mid and high, the low band through the
                // upper all-pass.
                const double upper = std::max (1.25 * f1, (double) f2);
                const auto lp1 = designBiquad (highCut, fs, f1, 0.70710678, 0.0), hp1 = designBiquad (lowCut, fs, f1, 0.70710678, 0.0);
                const auto lp2 = designBiquad (highCut, fs, upper, 0.70710678, 0.0), hp2 = designBiquad (lowCut, fs, upper, 0.70710678, 0.0);
                for (double f : grid)
                {
                    // Each split filter is two equal sections in a row, so its response is the
                    // square of one section's. The square is taken on the complex value, because
                    // the low band adds two of them and their phases count.
                    auto sq = [&] (const BiquadCoefficients& c) {
                        const auto h = modulationtest::biquadResponse (c, f, fs);
                        return h * h;
                    };
                    loudest[0] = std::max (loudest[0], std::abs (sq (lp1) * (sq (lp2) + sq (hp2))));
                    // The mid band's peak has to be computed because it depends on the spacing:
                    // with splits at the ratio 1.25, well below half the sample rate, it reaches
                    // only about 0.61 x 0.61 = 0.37.
                    loudest[1] = std::max (loudest[1], std::abs (sq (hp1) * sq (lp2)));
                    loudest[2] = std::max (loudest[2], std::abs (sq (hp1) * sq (hp2)));
                }
                const size_t end = std::min (start + (size_t) block, in[0].size());
                for (size_t i = start; i < end; ++i)
                {
                    float bands[2][3];
                    x.splitStereo (in[0][i], in[1][i], bands[0], bands[1]);
                    for (int b = 0; b < 3; ++b)
                        outPeak[b] = std::max ({ outPeak[b], (double) std::abs (bands[0][b]), (double) std::abs (bands[1][b]) });
                }
            }
            // The check waits for the end of the run, since energy stored under one setting can
            // come out under a later one. The limit is therefore the loudest response over all the
            // blocks.
            for (int b = 0; b < 3; ++b)
            {
                std::printf ("[ figures  ] blocks of %d, seed %d, band %d: %.2f dB over the loudest response\n", block, seed, b,
                             20.0 * std::log10 (outPeak[b] / (inPeak * loudest[b])));
                // The factor 2.0 is the 6 dB allowance on top of the input's peak times the band's
                // loudest response.
                EXPECT_LE (outPeak[b], inPeak * loudest[b] * 2.0) << "blocks of " << block << ", seed " << seed << ", band " << b;
            }
        }
}

TEST (ThreeBandCrossover, NanFrequencyNeverSticks)
{
    ThreeBandCrossover x;
    x.prepare (48000.0);
    // NaN compares unequal to everything, itself included, and an ordering comparison with it is
    // false. Whatever the first call stores, the next valid pair must replace it in full.
    x.setFrequencies (std::nanf (""), 3000.0f);
    x.setFrequencies (200.0f, 3000.0f);
    EXPECT_FLOAT_EQ (x.getLowerFrequency(), 200.0f);
    EXPECT_FLOAT_EQ (x.getUpperFrequency(), 3000.0f);
}

TEST (ThreeBandCrossover, ResetGivesIdentityAndPrepareClearsState)
{
    ThreeBandCrossover x;
    float l, m, h;
    // Identity sections: low gets x twice (both all-pass terms), the other bands x too.
    x.split (0, 0.25f, l, m, h);
    EXPECT_EQ (l, 0.5f);
    EXPECT_EQ (m, 0.25f);
    EXPECT_EQ (h, 0.25f);

    x.prepare (48000.0);
    x.setFrequencies (100.0f, 1000.0f);
    for (int i = 0; i < 100; ++i)
        x.split (1, 1.0f, l, m, h);
    // The second prepare comes while channel 1 is charged with a constant input, so zero states
    // afterwards prove that prepare clears them.
    x.prepare (48000.0);
    for (int i = 0; i < ThreeBandCrossover::numSections; ++i)
    {
        EXPECT_EQ (x.getSection (1, i).s1, 0.0);
        EXPECT_EQ (x.getSection (1, i).s2, 0.0);
    }
    // After prepare the lower frequency reads -1, which is no real split, so frequencies set
    // before it do not survive and have to be set again.
    EXPECT_EQ (x.getLowerFrequency(), -1.0f);
}

//==============================================================================
TEST (MidSide, EncodeDecodeRoundTripAndFormulas)
{
    juce::Random rng (7);
    // The length 257 is odd, so a loop that works on groups of samples is left with a remainder it
    // must handle too.
    std::vector<float> l (257), r (257);
    for (size_t i = 0; i < l.size(); ++i)
    {
        l[i] = rng.nextFloat() * 2.0f - 1.0f;
        r[i] = rng.nextFloat() * 2.0f - 1.0f;
    }
    auto l2 = l, r2 = r;
    // Both buffers are converted in place: the first becomes the mid and the second the side. The
    // halving sits in the encoder, so the decoder only adds and subtracts: 0.8 and 0.2 become 0.5
    // and 0.3, and then 0.8 and 0.2 again.
    encodeMidSide (l2.data(), r2.data(), (int) l2.size());
    for (size_t i = 0; i < l.size(); ++i)
    {
        EXPECT_FLOAT_EQ (l2[i], (l[i] + r[i]) * 0.5f);
        EXPECT_FLOAT_EQ (r2[i], (l[i] - r[i]) * 0.5f);
    }
    decodeMidSide (l2.data(), r2.data(), (int) l2.size());
    for (size_t i = 0; i < l.size(); ++i)
    {
        // The round trip is close but not exact, because the sum and the difference are each
        // rounded to a float before they are combined again.
        EXPECT_NEAR (l2[i], l[i], 1e-6f);
        EXPECT_NEAR (r2[i], r[i], 1e-6f);
    }

    // A zero or negative length must leave the buffers untouched, so the count has to be compared
    // as a signed number.
    for (int n : { 0, -4 })
    {
        auto l3 = l, r3 = r;
        encodeMidSide (l3.data(), r3.data(), n);
        decodeMidSide (l3.data(), r3.data(), n);
        EXPECT_EQ (l3, l);
        EXPECT_EQ (r3, r);
    }
}

//==============================================================================
TEST (TanhFloat, IsTheNearestFloatToTheExactTanh)
{
    // Dense sweep against the double-precision library tanh: every result must be within half a
    // float step of the exact value, and the function must be odd.
    double worst = 0.0;
    // The step is a ratio, so small arguments are covered as densely as large ones, with about 1.6
    // million points in all.
    for (double x = 1.0e-6; x < 12.0; x *= 1.00001)
    {
        const float xf = (float) x;
        const double exact = std::tanh ((double) xf);
        const float got = tanhFloat (xf);
        // Half the distance from the rounded exact value to the next float above it. A result
        // within that distance is the nearest float, and the small slack in the final limit covers
        // near ties and the library's own rounding.
        const double halfStep = 0.5 * ((double) std::nextafter ((float) exact, 2.0f) - (double) (float) exact);
        worst = std::max (worst, std::abs ((double) got - exact) / std::max (halfStep, 1.0e-300));
        ASSERT_EQ (tanhFloat (-xf), -got) << xf;
    }
    EXPECT_LE (worst, 1.0 + 1.0e-6);
}

TEST (TanhFloat, EdgeValues)
{
    EXPECT_EQ (tanhFloat (0.0f), 0.0f);
    // Negative zero compares equal to zero, so only the sign bit shows that the function keeps the
    // sign.
    EXPECT_TRUE (std::signbit (tanhFloat (-0.0f)));
    // For tiny x the cubic term is far below a float step, so the result is x itself and must not
    // be lost to zero.
    EXPECT_EQ (tanhFloat (1.0e-30f), 1.0e-30f);
    // At 20 the exact value is short of 1 by about 8.5e-18, far less than half a float step, so
    // the nearest float is exactly 1.
    EXPECT_EQ (tanhFloat (20.0f), 1.0f);
    EXPECT_EQ (tanhFloat (-1.0e30f), -1.0f);
    EXPECT_EQ (tanhFloat (std::numeric_limits<float>::infinity()), 1.0f);
    // NaN must come through as NaN and not be turned into a plausible level by a range check.
    EXPECT_TRUE (std::isnan (tanhFloat (std::numeric_limits<float>::quiet_NaN())));
}
