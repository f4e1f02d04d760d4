#include "engine/EqModule.h"
#include "ModulationFixture.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <complex>

using namespace kaldra;
using namespace testsignals;

namespace
{
EqBandSettings band (int type, float freq, float gain, float q, int channel = stereo)
{
    EqBandSettings s;
    s.on = true;
    s.type = type;
    s.freq = freq;
    s.gain = gain;
    s.q = q;
    s.channel = channel;
    return s;
}

// A module with every band off but the given one.
struct OneBand
{
    EqModule eq;
    OneBand (double fs, int index, const EqBandSettings& s)
    {
        eq.prepare (fs, 512);
        for (int b = 0; b < EqModule::numBands; ++b)
            eq.updateBand (b, b == index ? s : EqBandSettings {});
    }
    Stereo run (const Stereo& in, int block = 512)
    {
        return runBlocks (in, block, [this] (float* a, float* b, int n) { eq.process (a, b, n); });
    }
};

double responseAt (const std::vector<float>& h, double f, double fs)
{
    std::complex<double> sum;
    for (size_t n = 0; n < h.size(); ++n)
        sum += (double) h[n] * std::polar (1.0, -2.0 * pi * f / fs * (double) n);
    return std::abs (sum);
}

double rms (const std::vector<float>& x, size_t from, size_t to)
{
    double s = 0.0;
    for (size_t i = from; i < to; ++i)
        s += (double) x[i] * x[i];
    return std::sqrt (s / (double) (to - from));
}

double dbToGain (double db) { return std::pow (10.0, db / 20.0); }
} // namespace

TEST (EqModule, EachShapeHasTheTextbookMagnitudeAtF0DcAndNyquist)
{
    // Expected values of the cookbook shapes: bell peaks at its gain, shelves reach half their gain
    // in dB at f0 and the full gain on their shelf, cut and pass filters have |H(f0)| = Q per section
    // (two sections here, so Q squared), the notch is zero at f0.
    const double fs = 48000.0;
    struct Case
    {
        int type;
        float f0;
        float gainDb;
        float q;
        double atF0;
        double atDc;
        double atNyquist;
    };
    const Case cases[] = {
        { bell, 1000.0f, 9.0f, 1.0f, dbToGain (9.0), 1.0, 1.0 },
        { bell, 300.0f, -12.0f, 3.0f, dbToGain (-12.0), 1.0, 1.0 },
        { lowShelf, 250.0f, 6.0f, 0.71f, dbToGain (3.0), dbToGain (6.0), 1.0 },
        { highShelf, 6000.0f, -8.0f, 0.71f, dbToGain (-4.0), 1.0, dbToGain (-8.0) },
        { lowCut, 500.0f, 5.0f, 0.71f, 0.71 * 0.71, 0.0, 1.0 },
        { lowCut, 2000.0f, 0.0f, 2.0f, 4.0, 0.0, 1.0 },
        { highCut, 3000.0f, 0.0f, 0.71f, 0.71 * 0.71, 1.0, 0.0 },
        { highCut, 8000.0f, -3.0f, 1.5f, 2.25, 1.0, 0.0 },
        { notch, 1500.0f, 0.0f, 2.0f, 0.0, 1.0, 1.0 },
    };
    for (const auto& c : cases)
    {
        OneBand m (fs, 4, band (c.type, c.f0, c.gainDb, c.q));
        auto impulse = silence (1 << 15);
        impulse.left[0] = 1.0f; // M = S = 0.5: both paths carry it, and L gets their sum back
        const auto out = m.run (impulse);
        SCOPED_TRACE (testing::Message() << "type " << c.type << " at " << c.f0 << " Hz");
        EXPECT_NEAR (responseAt (out.left, c.f0, fs), c.atF0, 1e-4 + 1e-4 * c.atF0);
        EXPECT_NEAR (responseAt (out.left, 0.0, fs), c.atDc, 1e-4);
        EXPECT_NEAR (responseAt (out.left, fs * 0.5, fs), c.atNyquist, 1e-4);
        for (float v : out.right)
            ASSERT_NEAR (v, 0.0f, 1e-6f);
    }
}

TEST (EqModule, MidAndSideBandsTouchOnlyTheirHalf)
{
    const double fs = 48000.0;
    const double g = dbToGain (10.0);
    struct Case
    {
        int channel;
        double midGain;
        double sideGain;
    };
    for (const auto& c : { Case { mid, g, 1.0 }, Case { side, 1.0, g }, Case { stereo, g, g } })
    {
        // Mid carries 1 kHz, side carries 1 kHz too but at another level: the band is a +10 dB bell at 1 kHz.
        OneBand m (fs, 2, band (bell, 1000.0f, 10.0f, 1.0f, c.channel));
        const auto midPart = sine (24000, 1000.0, fs, 0.3);
        const auto sidePart = sine (24000, 1000.0, fs, 0.1, 1.0);
        Stereo in = silence (24000);
        for (size_t i = 0; i < in.size(); ++i)
        {
            in.left[i] = midPart.left[i] + sidePart.left[i];
            in.right[i] = midPart.left[i] - sidePart.left[i];
        }
        const auto out = m.run (in);
        std::vector<float> mOut (in.size()), sOut (in.size());
        for (size_t i = 0; i < in.size(); ++i)
        {
            mOut[i] = (out.left[i] + out.right[i]) * 0.5f;
            sOut[i] = (out.left[i] - out.right[i]) * 0.5f;
        }
        EXPECT_NEAR (rms (mOut, 12000, 24000) / rms (midPart.left, 12000, 24000), c.midGain, 2e-3 * c.midGain) << c.channel;
        EXPECT_NEAR (rms (sOut, 12000, 24000) / rms (sidePart.left, 12000, 24000), c.sideGain, 2e-3 * c.sideGain) << c.channel;
    }

    // The untouched half passes bit for bit.
    OneBand midOnly (fs, 0, band (lowCut, 5000.0f, 0.0f, 0.71f, mid));
    Stereo pureSide = whiteNoise (4096, 0.5, 4);
    for (size_t i = 0; i < pureSide.size(); ++i)
        pureSide.right[i] = -pureSide.left[i];
    const auto outSide = midOnly.run (pureSide);
    EXPECT_EQ (outSide.left, pureSide.left);
    EXPECT_EQ (outSide.right, pureSide.right);

    OneBand sideOnly (fs, 7, band (highCut, 200.0f, 0.0f, 0.71f, side));
    Stereo pureMid = whiteNoise (4096, 0.5, 5);
    pureMid.right = pureMid.left;
    const auto outMid = sideOnly.run (pureMid);
    EXPECT_EQ (outMid.left, pureMid.left);
    EXPECT_EQ (outMid.right, pureMid.right);
}

TEST (EqModule, DynamicShelfOffsetFollowsItsThreshold)
{
    // A low shelf's detector is a low-pass, so a DC bed of level L dB is detected at exactly L dB;
    // the shelf's gain at DC is then its offset: clamp ((L - threshold) / 12, 0, 1) x range.
    const double fs = 48000.0;
    struct Case
    {
        float levelDb;
        float threshold;
        float range;
    };
    const Case cases[] = {
        { -40.0f, -30.0f, -4.0f },
        { -30.0f, -30.0f, -4.0f },
        { -24.0f, -30.0f, -4.0f },
        { -18.0f, -30.0f, -4.0f },
        { -6.0f, -30.0f, -4.0f },
        { -24.0f, -30.0f, 6.0f },
        { -12.0f, -20.0f, -9.0f },
        { -3.0f, 0.0f, -12.0f },
    };
    for (const auto& c : cases)
    {
        auto s = band (lowShelf, 200.0f, 0.0f, 0.71f);
        s.dynamic = true;
        s.threshold = c.threshold;
        s.range = c.range;
        OneBand m (fs, 1, s);
        const float level = (float) dbToGain (c.levelDb);
        Stereo dc = silence (48000);
        std::fill (dc.left.begin(), dc.left.end(), level);
        dc.right = dc.left;
        const auto out = m.run (dc);
        const double expectedOffset = juce::jlimit (0.0, 1.0, (c.levelDb - c.threshold) / 12.0) * c.range;
        SCOPED_TRACE (testing::Message() << c.levelDb << " dB against " << c.threshold << ", range " << c.range);
        // Redesigns happen only for moves above 0.03 dB.
        EXPECT_NEAR (toDb (out.left.back() / level), expectedOffset, 0.035);
        EXPECT_NEAR (m.eq.getDesignedOffset (1), expectedOffset, 0.035);
        EXPECT_NEAR (m.eq.dynamicGainDb[1].exchange (0.0f), expectedOffset, 0.035);
    }
}

TEST (EqModule, DynamicBellSettlesBetweenItsLimits)
{
    // A bell's detector is a 0 dB band-pass, so a tone at f0 well above threshold + 12 dB gets the full range
    // and one far below gets none.
    const double fs = 48000.0;
    for (auto [amp, expected] : { std::pair<double, double> { 0.5, -4.0 }, std::pair<double, double> { 0.001, 0.0 } })
    {
        auto s = band (bell, 2000.0f, 3.0f, 1.0f);
        s.dynamic = true;
        OneBand m (fs, 3, s);
        const auto in = sine (24000, 2000.0, fs, amp);
        const auto out = m.run (in);
        EXPECT_NEAR (m.eq.getDesignedOffset (3), expected, 0.035) << amp;
        EXPECT_NEAR (rms (out.left, 12000, 24000) / rms (in.left, 12000, 24000), dbToGain (3.0 + expected), 0.01) << amp;
    }
}

TEST (EqModule, DynamicCutBandIsStatic)
{
    const double fs = 48000.0;
    auto dynamicCut = band (lowCut, 300.0f, 0.0f, 0.71f);
    dynamicCut.dynamic = true;
    OneBand a (fs, 0, dynamicCut);
    OneBand b (fs, 0, band (lowCut, 300.0f, 0.0f, 0.71f));
    EXPECT_FALSE (a.eq.isDynamicCapable (0));
    const auto in = musicLike (20000, fs, 0.9, 2);
    const auto outA = a.run (in);
    const auto outB = b.run (in);
    EXPECT_EQ (outA.left, outB.left);
    EXPECT_EQ (outA.right, outB.right);
    EXPECT_EQ (a.eq.dynamicGainDb[0].load(), 0.0f);
    EXPECT_EQ (a.eq.getDesignCount (0), 1); // no periodic redesign without a dynamic band
}

TEST (EqModule, TurningDynamicOffResetsAndRepublishes)
{
    const double fs = 48000.0;
    auto s = band (lowShelf, 200.0f, 2.0f, 0.71f);
    s.dynamic = true;
    OneBand m (fs, 1, s);
    Stereo dc = silence (24000);
    std::fill (dc.left.begin(), dc.left.end(), 0.5f);
    dc.right = dc.left;
    m.run (dc);
    ASSERT_NEAR (m.eq.getDesignedOffset (1), -4.0f, 0.035f);
    ASSERT_LT (m.eq.dynamicGainDb[1].load(), -3.9f);

    s.dynamic = false;
    m.eq.updateBand (1, s);
    EXPECT_EQ (m.eq.getDesignedOffset (1), 0.0f);
    EXPECT_EQ (m.eq.dynamicGainDb[1].load(), 0.0f);
    const auto out = m.run (dc);
    EXPECT_NEAR (toDb (out.left.back() / 0.5), 2.0, 1e-3);

    // Back on: the envelope starts from silence and climbs again.
    s.dynamic = true;
    m.eq.updateBand (1, s);
    m.run (dc);
    EXPECT_NEAR (m.eq.getDesignedOffset (1), -4.0f, 0.035f);
}

TEST (EqModule, RedesignsOnlyOnChange)
{
    EqModule eq;
    eq.prepare (48000.0, 256);
    EqBandSettings bands[EqModule::numBands];
    for (int b = 0; b < EqModule::numBands; ++b)
    {
        bands[b] = band (bell, 100.0f * (float) (b + 1), 1.0f, 1.0f);
        eq.updateBand (b, bands[b]);
    }
    for (int b = 0; b < EqModule::numBands; ++b)
        ASSERT_EQ (eq.getDesignCount (b), 1);

    for (int b = 0; b < EqModule::numBands; ++b)
        eq.updateBand (b, bands[b]);
    bands[2].range = -7.0f; // only band 3's range
    for (int b = 0; b < EqModule::numBands; ++b)
        eq.updateBand (b, bands[b]);
    for (int b = 0; b < EqModule::numBands; ++b)
        EXPECT_EQ (eq.getDesignCount (b), b == 2 ? 2 : 1) << b;

    // A NaN always counts as a change.
    bands[5].gain = std::nanf ("");
    eq.updateBand (5, bands[5]);
    eq.updateBand (5, bands[5]);
    EXPECT_EQ (eq.getDesignCount (5), 3);

    // Prepare forces a full redesign on the next update.
    eq.prepare (48000.0, 256);
    bands[5].gain = 1.0f;
    for (int b = 0; b < EqModule::numBands; ++b)
        eq.updateBand (b, bands[b]);
    for (int b = 0; b < EqModule::numBands; ++b)
        EXPECT_EQ (eq.getDesignCount (b), 1) << b;
}

TEST (EqModule, ParameterJumpsDoNotClick)
{
    // What a jump may ask for: the old or the new steady state, or the new filter's own start-up
    // transient on the same signal. Keeping the filter state across the redesign must add nothing beyond that.
    const double fs = 48000.0;
    struct Case
    {
        EqBandSettings from;
        EqBandSettings to;
        double probeHz;
    };
    const Case cases[] = {
        { band (bell, 200.0f, 0.0f, 1.0f), band (bell, 200.0f, 12.0f, 1.0f), 200.0 },
        { band (bell, 200.0f, 12.0f, 4.0f), band (bell, 200.0f, -12.0f, 4.0f), 200.0 },
        { band (bell, 100.0f, 9.0f, 2.0f), band (bell, 8000.0f, 9.0f, 2.0f), 100.0 },
        { band (bell, 8000.0f, 9.0f, 0.3f), band (bell, 100.0f, 9.0f, 0.3f), 60.0 },
        { band (bell, 3000.0f, -12.0f, 0.1f), band (bell, 40.0f, 12.0f, 0.1f), 200.0 },
        { band (lowShelf, 90.0f, 6.0f, 0.71f), band (lowShelf, 400.0f, 6.0f, 0.71f), 60.0 },
        { band (lowCut, 30.0f, 0.0f, 0.71f), band (lowCut, 300.0f, 0.0f, 0.71f), 1000.0 },
        { band (highCut, 20000.0f, 0.0f, 0.71f), band (highCut, 2000.0f, 0.0f, 0.71f), 1000.0 },
        { band (bell, 1000.0f, 6.0f, 0.5f), band (bell, 1000.0f, 6.0f, 10.0f), 1000.0 },
    };
    const size_t changeAt = 24000 - 480 * 7;
    for (const auto& c : cases)
    {
        const auto in = sine (48000, c.probeHz, fs, 0.25);
        auto peakOf = [] (const Stereo& s, size_t from) {
            double p = 0.0;
            for (size_t i = from; i < s.size(); ++i)
                p = std::max (p, (double) std::abs (s.left[i]));
            return p;
        };
        const double steadyOld = peakOf (OneBand (fs, 3, c.from).run (in), 24000);
        const double steadyNew = peakOf (OneBand (fs, 3, c.to).run (in), 24000);
        Stereo tail { std::vector<float> (in.left.begin() + (long) changeAt, in.left.end()),
                      std::vector<float> (in.right.begin() + (long) changeAt, in.right.end()) };
        const double coldStart = peakOf (OneBand (fs, 3, c.to).run (tail, 480), 0);
        const double bound = std::max ({ steadyOld, steadyNew, coldStart });

        OneBand m (fs, 3, c.from);
        Stereo out = in;
        for (size_t start = 0; start < in.size(); start += 480)
        {
            if (start == changeAt)
                m.eq.updateBand (3, c.to);
            m.eq.process (out.left.data() + start, out.right.data() + start, 480);
        }
        EXPECT_LE (peakOf (out, 12000), bound * 1.02) << "type " << c.from.type << " " << c.from.freq << " -> " << c.to.freq << " Hz, "
                                                      << c.from.gain << " -> " << c.to.gain << " dB";
    }
}

namespace
{
// The largest magnitude over frequency of cascaded sections, from their designed coefficients: a
// dense log grid plus every band's own centre, where a bell peaks.
double largestCascadeGain (const std::vector<BiquadCoefficients>& c, const std::vector<double>& centres, double fs)
{
    auto grid = modulationtest::logGrid (10.0, 2400.0, 600);
    for (double f : centres)
        grid.push_back (std::min (f, 0.49 * fs));
    double largest = 0.0;
    for (double f : grid)
    {
        double g = 1.0;
        for (const auto& s : c)
            g *= std::abs (modulationtest::biquadResponse (s, f, fs));
        largest = std::max (largest, g);
    }
    return largest;
}
} // namespace

// Settings that jump every block must not pump energy into the filters: the output stays within
// the input's peak times the loudest response among the settings visited, plus 6 dB, whether the
// settings change every 512 samples or every 32. Each case jumps some of a bell's settings and
// keeps the others at the band's first draw. The q jumping alone is the hard case for the state
// scales; a low q held while frequency and gain jump is the hard case for a falling centre (wide
// bells stack loud signals between bands, and a slow bell must not keep what a fast one held).
TEST (EqModule, RandomSettingsEveryBlockStayWithinTheLoudestResponse)
{
    const double fs = 48000.0;
    struct Case
    {
        const char* name;
        bool freq, q, gain;
        int bells;
        float fixedQ; // 0: each band draws its own
    };
    const Case cases[] = {
        { "frequency and gain, one bell", true, false, true, 1, 0.0f },
        { "frequency and gain", true, false, true, 8, 0.0f },
        { "frequency and gain, q 0.1", true, false, true, 8, 0.1f },
        { "frequency and gain, q 0.71", true, false, true, 8, 0.71f },
        { "frequency and gain, q 1", true, false, true, 8, 1.0f },
        { "frequency", true, false, false, 8, 0.0f },
        { "frequency, q 0.1", true, false, false, 8, 0.1f },
        { "gain", false, false, true, 8, 0.0f },
        { "gain, q 0.1", false, false, true, 8, 0.1f },
        { "q", false, true, false, 8, 0.0f },
        { "everything", true, true, true, 8, 0.0f },
    };
    for (const auto& c : cases)
    {
        double worstMargin = -1000.0;
        for (int block : { 32, 512 })
            for (int seed : { 1, 2, 3, 4, 5, 6 })
            {
                EqModule eq;
                eq.prepare (fs, 512);
                juce::Random rng (seed);
                auto x = modulationtest::randomChord (rng, fs, 30.0, 500.0, 0.05, 48000);
                const double inPeak = modulationtest::peakOf (x);
                auto drawFreq = [&rng] { return 20.0f * std::pow (1000.0f, rng.nextFloat()); };
                auto drawQ = [&rng] { return 0.1f * std::pow (180.0f, rng.nextFloat()); };
                auto drawGain = [&rng] { return -18.0f + 36.0f * rng.nextFloat(); };
                std::vector<float> fixedF, fixedQ, fixedGain;
                for (int b = 0; b < c.bells; ++b)
                {
                    fixedF.push_back (drawFreq());
                    fixedQ.push_back (c.fixedQ > 0.0f ? c.fixedQ : drawQ());
                    fixedGain.push_back (drawGain());
                }
                double loudest = 0.0, outPeak = 0.0;
                for (size_t start = 0; start < x[0].size(); start += (size_t) block)
                {
                    std::vector<BiquadCoefficients> designed;
                    std::vector<double> centres;
                    for (int b = 0; b < c.bells; ++b)
                    {
                        const float f = c.freq ? drawFreq() : fixedF[(size_t) b];
                        const float q = c.q ? drawQ() : fixedQ[(size_t) b];
                        const float gain = c.gain ? drawGain() : fixedGain[(size_t) b];
                        eq.updateBand (b, band (bell, f, gain, q));
                        designed.push_back (designBiquad (bell, fs, f, q, gain));
                        centres.push_back (f);
                    }
                    loudest = std::max (loudest, largestCascadeGain (designed, centres, fs));
                    const int n = (int) std::min ((size_t) block, x[0].size() - start);
                    eq.process (x[0].data() + start, x[1].data() + start, n);
                    for (const auto& ch : x)
                        for (int i = 0; i < n; ++i)
                            outPeak = std::max (outPeak, (double) std::abs (ch[start + (size_t) i]));
                }
                const double margin = 20.0 * std::log10 (outPeak / (inPeak * loudest));
                worstMargin = std::max (worstMargin, margin);
                EXPECT_LE (outPeak, inPeak * loudest * 2.0) << c.name << ", blocks of " << block << ", seed " << seed
                                                            << ": peak " << outPeak << " against " << inPeak << " x " << loudest;
            }
        std::printf ("[ figures  ] %s: at worst %.2f dB over the loudest response\n", c.name, worstMargin);
    }
}

// The state-variable form gives exactly the biquad's response for every shape the designer makes.
TEST (EqModule, StateVariableSectionsMatchTheBiquadImpulseResponse)
{
    const double fs = 44100.0;
    for (int type : { bell, lowShelf, highShelf, lowCut, highCut, notch })
        for (double f : { 20.0, 1000.0, 21000.0 })
            for (double q : { 0.1, 0.71, 18.0 })
            {
                const auto c = designBiquad (type, fs, f, q, 9.0);
                SvfSection svf;
                svf.setCoefficients (c);
                // The direct form in double as the reference, fed one impulse.
                double s1 = 0.0, s2 = 0.0, worst = 0.0;
                for (int i = 0; i < 4000; ++i)
                {
                    const double x = i == 0 ? 1.0 : 0.0;
                    const double y = c.b0 * x + s1;
                    s1 = c.b1 * x - c.a1 * y + s2;
                    s2 = c.b2 * x - c.a2 * y;
                    worst = std::max (worst, std::abs ((double) svf.process ((float) x) - y));
                }
                EXPECT_LT (worst, 1.0e-6) << "type " << type << " at " << f << " Hz, q " << q;
            }
}

// A flat band hands its input on unchanged, yet its filter keeps listening: raised later, it
// continues exactly as a band that was a hair off flat all along (and so ran the full filter).
TEST (EqModule, AFlatBandPassesTheInputAndRisesWithoutAStartUpTransient)
{
    const double fs = 48000.0;
    const int types[] = { bell, lowShelf, highShelf };
    const float freqs[] = { 90.0f, 800.0f, 12000.0f };
    const auto in = musicLike (48000, fs, 0.5, 7);
    const size_t changeAt = 480 * 50;
    for (int type : types)
        for (float freq : freqs)
        {
            auto runWith = [&] (float startGain) {
                OneBand m (fs, 2, band (type, freq, startGain, 0.71f));
                Stereo out = in;
                for (size_t start = 0; start < in.size(); start += 480)
                {
                    if (start == changeAt)
                        m.eq.updateBand (2, band (type, freq, 9.0f, 0.71f));
                    m.eq.process (out.left.data() + start, out.right.data() + start, 480);
                }
                return out;
            };
            const auto flat = runWith (0.0f);
            const auto nearlyFlat = runWith (0.001f);

            // Up to the mid/side round trip, which the module always makes.
            for (size_t i = 0; i < changeAt; ++i)
            {
                const float m = (in.left[i] + in.right[i]) * 0.5f, s = (in.left[i] - in.right[i]) * 0.5f;
                ASSERT_TRUE (flat.left[i] == m + s && flat.right[i] == m - s)
                    << "type " << type << " at " << freq << " Hz, sample " << i;
            }

            double worst = 0.0;
            for (size_t i = changeAt; i < in.size(); ++i)
                worst = std::max ({ worst, (double) std::abs (flat.left[i] - nearlyFlat.left[i]),
                                    (double) std::abs (flat.right[i] - nearlyFlat.right[i]) });
            // 0.001 dB is about 1e-4 of the signal; a filter restarting from rest would differ by
            // a sizeable part of the signal itself.
            EXPECT_LT (worst, 1.0e-3) << "type " << type << " at " << freq << " Hz";
        }
}

namespace
{
/** The reference the two-wide tests check the module against: one-channel sections per band and
    half, designed from the same settings, run band after band on mid and side. */
struct PlainCascade
{
    SvfSection sections[EqModule::numBands][2][2]; // band, half, section

    /** Hands the settings to the module and designs the same bands here. */
    void design (EqModule& eq, const EqBandSettings (&settings)[EqModule::numBands], double fs)
    {
        for (int b = 0; b < EqModule::numBands; ++b)
        {
            eq.updateBand (b, settings[b]);
            const auto c = designBiquad (settings[b].type, fs, settings[b].freq, settings[b].q, settings[b].gain);
            for (auto& half : sections[b])
                for (auto& section : half)
                    section.setCoefficients (c);
        }
    }

    /** One stereo sample through the bands that are on, as mid and side. */
    void process (float left, float right, const EqBandSettings (&settings)[EqModule::numBands], float (&halves)[2])
    {
        halves[0] = (left + right) * 0.5f;
        halves[1] = (left - right) * 0.5f;
        for (int b = 0; b < EqModule::numBands; ++b)
        {
            const auto& s = settings[b];
            if (! s.on)
                continue;
            const bool two = s.type == lowCut || s.type == highCut;
            for (int h = 0; h < 2; ++h)
                if (s.channel == stereo || s.channel == (h == 0 ? mid : side))
                    for (int k = 0; k < (two ? 2 : 1); ++k)
                        halves[h] = sections[b][h][k].process (halves[h]);
        }
    }
};
} // namespace

// The module runs mid and side side by side in one two-wide section, and a band on one half only
// through its lane of it. Each half must come out exactly as one-channel sections give it, band
// after band, with a one-half band leaving the other half and its own state there untouched (a
// band moved from mid to stereo later picks up the side state it left).
TEST (EqModule, TwoWideSectionsGiveExactlyTheOneChannelCascade)
{
    const double fs = 48000.0;
    const EqBandSettings first[EqModule::numBands] = {
        band (lowCut, 40.0f, 0.0f, 0.9f),
        band (lowShelf, 120.0f, 4.0f, 0.71f, mid),
        band (bell, 400.0f, -6.0f, 2.0f, side),
        band (bell, 1500.0f, 0.0f, 1.0f),
        band (bell, 3000.0f, 5.0f, 0.5f),
        band (notch, 6000.0f, 0.0f, 4.0f, mid),
        band (highShelf, 9000.0f, -3.0f, 0.71f),
        band (highCut, 15000.0f, 0.0f, 0.71f, side),
    };
    // Halfway: new settings, and two bands change halves.
    EqBandSettings second[EqModule::numBands];
    for (int b = 0; b < EqModule::numBands; ++b)
    {
        second[b] = first[b];
        second[b].freq *= 1.5f;
        second[b].gain = first[b].gain == 0.0f ? 0.0f : -first[b].gain;
    }
    second[1].channel = stereo;
    second[4].channel = side;

    const auto in = musicLike (9600, fs, 0.5, 3);
    EqModule eq;
    eq.prepare (fs, 512);
    PlainCascade plain;
    plain.design (eq, first, fs);
    auto out = in;
    for (size_t start = 0; start < in.size(); start += 480)
    {
        const bool later = start >= in.size() / 2;
        if (start == in.size() / 2)
            plain.design (eq, second, fs);
        eq.process (out.left.data() + start, out.right.data() + start, 480);
        for (size_t i = start; i < start + 480; ++i)
        {
            float halves[2];
            plain.process (in.left[i], in.right[i], later ? second : first, halves);
            ASSERT_EQ (out.left[i], halves[0] + halves[1]) << "sample " << i;
            ASSERT_EQ (out.right[i], halves[0] - halves[1]) << "sample " << i;
        }
    }
}

// Flat bands leave the signal alone while their states follow it apart from the bands that
// filter. Wherever a flat band sits (first, between filtering bands, last), on both halves or one,
// as a cut's pair of sections, over blocks that do and do not fill the module's chunks, every
// state must be exactly what the one-channel cascade holds: raised later, each band must sound
// bit for bit as if it had been filtering all along.
TEST (EqModule, FlatBandsKeepTheOneChannelStatesWhereverTheySit)
{
    const double fs = 48000.0;
    struct Case
    {
        const char* name;
        EqBandSettings bands[EqModule::numBands];
    };
    const Case cases[] = {
        { "all flat", { band (lowShelf, 90.0f, 0.0f, 0.71f), band (bell, 250.0f, 0.0f, 1.0f), band (bell, 800.0f, 0.0f, 1.0f), band (bell, 2500.0f, 0.0f, 1.0f), band (bell, 6000.0f, 0.0f, 1.0f), band (highShelf, 12000.0f, 0.0f, 0.71f), band (bell, 40.0f, 0.0f, 0.5f, mid), band (bell, 17000.0f, 0.0f, 3.0f, side) } },
        { "flat between filters", { band (bell, 150.0f, 0.0f, 1.0f, side), band (lowCut, 35.0f, 0.0f, 0.9f), band (bell, 400.0f, 0.0f, 2.0f), band (bell, 1000.0f, 4.0f, 1.0f, mid), band (highShelf, 8000.0f, 0.0f, 0.71f, mid), band (lowShelf, 200.0f, -3.0f, 0.71f), band (bell, 5000.0f, 0.0f, 0.7f), band (highCut, 16000.0f, 0.0f, 0.71f, side) } },
        { "one flat among filters", { band (bell, 60.0f, 2.0f, 1.0f), band (bell, 300.0f, -2.0f, 1.0f), band (bell, 900.0f, 3.0f, 1.0f), band (bell, 2000.0f, 0.0f, 1.0f, side), band (bell, 4000.0f, -1.0f, 1.0f), band (highShelf, 10000.0f, 2.0f, 0.71f), EqBandSettings {}, EqBandSettings {} } },
    };

    for (const auto& c : cases)
        for (int block : { 480, 64, 100, 1, 129 })
        {
            // Halfway every band gets a gain of its own; a flat band's state decides what it then gives.
            EqBandSettings later[EqModule::numBands];
            for (int b = 0; b < EqModule::numBands; ++b)
            {
                later[b] = c.bands[b];
                later[b].gain = c.bands[b].gain + 2.0f + (float) b;
            }

            const auto in = musicLike (4800, fs, 0.5, block);
            EqModule eq;
            eq.prepare (fs, 512);
            PlainCascade plain;
            plain.design (eq, c.bands, fs);
            auto out = in;
            const size_t halfway = in.size() / 2;
            bool raised = false;
            int mismatches = 0;
            for (size_t start = 0; start < in.size(); start += (size_t) block)
            {
                if (start >= halfway && ! raised)
                {
                    plain.design (eq, later, fs);
                    raised = true;
                }
                const auto& settings = raised ? later : c.bands;
                const size_t n = std::min ((size_t) block, in.size() - start);
                eq.process (out.left.data() + start, out.right.data() + start, (int) n);
                for (size_t i = start; i < start + n; ++i)
                {
                    float halves[2];
                    plain.process (in.left[i], in.right[i], settings, halves);
                    if (out.left[i] != halves[0] + halves[1] || out.right[i] != halves[0] - halves[1])
                        ++mismatches;
                }
            }
            EXPECT_EQ (mismatches, 0) << c.name << ", blocks of " << block;
        }
}
