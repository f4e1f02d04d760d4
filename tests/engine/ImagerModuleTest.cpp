/*
 * Drives the imager with synthetic stereo and compares its output with figures worked out from
 * filter theory. The steady-tone checks mostly go through runMidSide, which encodes a mid and a
 * side tone into left and right, runs the module in place and decodes the result. Wherever audio
 * is processed the order is prepare, then applySettings, then blocks, and a module used for
 * several runs carries its filter state from one to the next. Expected values lean on
 * ImagerModule::sideGainForWidth, which is therefore pinned by its own table first. The last test
 * bounds the peak under changing settings instead of measuring tones.
 */
#include "engine/ImagerModule.h"
#include "ModulationFixture.h"
#include "ModuleTestSignals.h"
#include <gtest/gtest.h>

using kaldra::ImagerModule;
using namespace moduletest;

namespace
{
constexpr double fs = 48000.0;
// One second at fs. runMidSide measures only the second half, so filter start-up and the tail of
// an earlier run have half a second to die away.
constexpr int length = 48000;

struct MidSideAmplitudes
{
    double mid, side;
};

// Feeds a mid tone and a side tone (at different frequencies when asked) and measures them at the output.
MidSideAmplitudes runMidSide (ImagerModule& img, double midFreq, double midAmp, double sideFreq, double sideAmp)
{
    const auto m = sine (midFreq, fs, length, midAmp);
    const auto s = sine (sideFreq, fs, length, sideAmp);
    std::vector<float> l ((size_t) length), r ((size_t) length);
    for (int i = 0; i < length; ++i)
    {
        // Left is mid plus side and right is mid minus side, so the halved sum and difference
        // below recover each at its original amplitude. That keeps the two apart even when both
        // tones share one frequency.
        l[(size_t) i] = m[(size_t) i] + s[(size_t) i];
        r[(size_t) i] = m[(size_t) i] - s[(size_t) i];
    }
    runBlocks (img, l, r, 512);
    std::vector<float> mid ((size_t) length), side ((size_t) length);
    for (int i = 0; i < length; ++i)
    {
        mid[(size_t) i] = (l[(size_t) i] + r[(size_t) i]) * 0.5f;
        side[(size_t) i] = (l[(size_t) i] - r[(size_t) i]) * 0.5f;
    }
    return { toneAmplitude (mid, length / 2, length / 2, midFreq, fs), toneAmplitude (side, length / 2, length / 2, sideFreq, fs) };
}
} // namespace

TEST (ImagerModule, WidthConvertsToAClampedSideGain)
{
    // The gain is 1 + width / 100, held to 0..2: -50 gives 0.5, while 250 would give 3.5 and is
    // held at 2, and -300 would give -2 and is held at 0.
    const std::pair<float, float> cases[] = { { -100.0f, 0.0f }, { -50.0f, 0.5f }, { 0.0f, 1.0f }, { 50.0f, 1.5f }, { 100.0f, 2.0f }, { 250.0f, 2.0f }, { -300.0f, 0.0f } };
    for (const auto& [width, gain] : cases)
        EXPECT_FLOAT_EQ (ImagerModule::sideGainForWidth (width), gain) << width;
}

TEST (ImagerModule, BandWidthScalesOnlyThatBandsSide)
{
    // Through fourth-order Linkwitz-Riley bands the side gain is (w + W^4) / (1 + W^4) when only the
    // low band has side gain w (W the prewarped f / f1), and |HP(f1)| x (1 + w W2^4) / (1 + W2^4) when
    // only the high band has (W2 = f / f2): the other bands pass their share unchanged.
    struct Case
    {
        int band;
        float width;
        double freq;
    };
    // Band 0 is the low band and band 2 the high one. The high-band formula leaves out the low
    // band's own share, so its tones must lie far enough above xover1 for that share to vanish
    // within the tolerance.
    const Case cases[] = {
        { 0, -100.0f, 40.0 },
        { 0, -100.0f, 200.0 },
        { 0, -100.0f, 1000.0 },
        { 0, -100.0f, 8000.0 },
        { 0, 100.0f, 60.0 },
        { 0, -50.0f, 120.0 },
        { 2, -100.0f, 12000.0 },
        { 2, -100.0f, 5000.0 },
        { 2, 100.0f, 16000.0 },
        { 2, -100.0f, 1000.0 },
    };
    for (const auto& c : cases)
    {
        ImagerModule img;
        img.prepare (fs, 512);
        ImagerModule::Settings s;
        s.widthPercent[c.band] = c.width;
        img.applySettings (s);
        const double w = ImagerModule::sideGainForWidth (c.width);
        double expected;
        if (c.band == 0)
        {
            // The low and high outputs of a Linkwitz-Riley split are in phase, so their magnitudes
            // simply add. At the crossover itself w4 is 1: a width of -100 gives (0 + 1) / 2,
            // about -6 dB, and a width of 100 gives (2 + 1) / 2 = 1.5.
            const double w4 = std::pow (warped (c.freq, s.xover1, fs), 4.0);
            expected = std::abs (w + w4) / (1.0 + w4);
        }
        else
        {
            const double w4 = std::pow (warped (c.freq, s.xover2, fs), 4.0);
            expected = lr4HighMagnitude (c.freq, s.xover1, fs) * std::abs (1.0 + w * w4) / (1.0 + w4);
        }
        const auto out = runMidSide (img, c.freq, 0.3, c.freq, 0.3);
        EXPECT_NEAR (toDb (out.side / 0.3), toDb (expected), 0.05) << "band " << c.band << " width " << c.width << " at " << c.freq;
        EXPECT_NEAR (toDb (out.mid / 0.3), 0.0, 0.01) << "mid is only phase-shifted";
    }
}

// Independent noise in left and right puts side signal at all frequencies. The comparison is bit
// for bit and starts at sample 0, so a side gain that glides down from neutral, or any residue of
// side, fails.
TEST (ImagerModule, WidthZeroInEveryBandGivesExactMono)
{
    ImagerModule img;
    img.prepare (44100.0, 256);
    ImagerModule::Settings s;
    for (auto& w : s.widthPercent)
        w = -100.0f;
    img.applySettings (s);
    juce::Random random (3);
    std::vector<float> l (20000), r (20000);
    for (size_t i = 0; i < l.size(); ++i)
    {
        l[i] = random.nextFloat() * 2.0f - 1.0f;
        r[i] = random.nextFloat() * 2.0f - 1.0f;
    }
    runBlocks (img, l, r, 256);
    for (size_t i = 0; i < l.size(); ++i)
        ASSERT_EQ (l[i], r[i]) << i;
}

// The recombined bands form an all-pass: phase moves but magnitude stays at 1. That is why
// amplitudes are compared here and not samples.
TEST (ImagerModule, NeutralWidthsKeepTheImage)
{
    ImagerModule img;
    img.prepare (fs, 512);
    img.applySettings ({});
    for (double f : { 50.0, 300.0, 3000.0, 15000.0 })
    {
        const auto out = runMidSide (img, f, 0.4, f * 1.37, 0.2);
        EXPECT_NEAR (toDb (out.mid / 0.4), 0.0, 0.01) << f;
        EXPECT_NEAR (toDb (out.side / 0.2), 0.0, 0.01) << f * 1.37;
    }
}

TEST (ImagerModule, MonoBassHighPassesTheSideAtTwentyFourDecibelsPerOctave)
{
    // At 120 Hz, 48 kHz: 40 Hz side is down about 38 dB, 1 kHz passes; mid is untouched.
    const double monoFreq = 120.0;
    for (double f : { 40.0, 60.0, 120.0, 240.0, 1000.0 })
    {
        ImagerModule img;
        img.prepare (fs, 512);
        ImagerModule::Settings s;
        s.monoOn = true;
        s.monoFreq = (float) monoFreq;
        img.applySettings (s);
        const auto out = runMidSide (img, f * 1.1, 0.3, f, 0.3);
        EXPECT_NEAR (toDb (out.side / 0.3), toDb (lr4HighMagnitude (f, monoFreq, fs)), 0.05) << f;
        EXPECT_NEAR (toDb (out.mid / 0.3), 0.0, 0.01) << f;
    }
    // Pins the reference helper to a hand-worked number, as the loop alone would accept a helper
    // and a module that were wrong alike: 40 / 120 is 1/3, its fourth power 1/81, and (1/81) / (1
    // + 1/81) = 1/82, or -38.3 dB.
    EXPECT_NEAR (toDb (lr4HighMagnitude (40.0, monoFreq, fs)), -38.3, 0.1);
}

TEST (ImagerModule, MonoFrequencyChangedWhileOffIsReadyWhenSwitchedOn)
{
    ImagerModule img;
    img.prepare (fs, 512);
    ImagerModule::Settings s;
    s.monoFreq = 300.0f;
    img.applySettings (s);
    std::vector<float> l (4800, 0.1f), r (4800, -0.1f);
    runBlocks (img, l, r, 480);
    // Only the switch changes here, not the frequency, so a design refreshed solely by a frequency
    // change made while on would be stale.
    s.monoOn = true;
    img.applySettings (s);
    const auto out = runMidSide (img, 1000.0, 0.3, 100.0, 0.3);
    EXPECT_NEAR (toDb (out.side / 0.3), toDb (lr4HighMagnitude (100.0, 300.0, fs)), 0.05);

    // A new rate redesigns the high-pass for that rate.
    img.prepare (96000.0, 512);
    // The settings equal the previous ones, so skipping unchanged values must not survive prepare.
    // Coefficients kept from 48 kHz would put the corner at 600 Hz, and the 100 Hz side would fall
    // by about 62 dB instead of 38.
    img.applySettings (s);
    const auto m = sine (100.0, 96000.0, 96000, 0.3);
    std::vector<float> a = m, b = m;
    for (auto& v : b)
        v = -v;
    runBlocks (img, a, b, 512);
    std::vector<float> side (a.size());
    for (size_t i = 0; i < a.size(); ++i)
        side[i] = (a[i] - b[i]) * 0.5f;
    EXPECT_NEAR (toDb (toneAmplitude (side, 48000, 48000, 100.0, 96000.0) / 0.3), toDb (lr4HighMagnitude (100.0, 300.0, 96000.0)), 0.05);
}

// The split frequencies, the widths and the mono high-pass all follow automation block by block:
// the output must stay within the input's peak times the loudest response among the settings
// visited, plus 6 dB. Each tone of the chord is pure mid or pure side, so per setting the loudest
// response is the larger of the mid path (the split's all-pass) and the side path (the bands at
// their widths, then the mono high-pass), both from the designed sections.
TEST (ImagerModule, RandomSettingsEveryBlockStayWithinTheLoudestResponse)
{
    using namespace kaldra;
    auto grid = modulationtest::logGrid (10.0, 2400.0, 400);
    for (int block : { 32, 512 })
        for (int seed : { 1, 2, 3, 4 })
        {
            // One generator supplies the chord and then every setting, so changing the order or
            // number of draws changes what each seed tests.
            juce::Random rng (seed);
            auto in = modulationtest::randomChord (rng, fs, 25.0, 400.0, 0.1);
            const double inPeak = modulationtest::peakOf (in);
            ImagerModule img;
            img.prepare (fs, 512);
            auto out = in;
            double loudest = 0.0, outPeak = 0.0;
            for (size_t start = 0; start < in[0].size(); start += (size_t) block)
            {
                ImagerModule::Settings s;
                // Exponential draws spread evenly over octaves: 40 to 2000 Hz here, 500 to 16000
                // Hz for xover2 and 40 to 400 Hz for monoFreq. The first two ranges overlap, so
                // the splits can arrive in the wrong order.
                s.xover1 = 40.0f * std::pow (50.0f, rng.nextFloat());
                s.xover2 = 500.0f * std::pow (32.0f, rng.nextFloat());
                for (auto& w : s.widthPercent)
                    w = -100.0f + 200.0f * rng.nextFloat();
                s.monoOn = true;
                s.monoFreq = 40.0f * std::pow (10.0f, rng.nextFloat());
                img.applySettings (s);

                // The upper split is kept at least a quarter above the lower: 1000 and 500 Hz give
                // 1250 Hz. The prediction needs the same rule as the module, or it would describe
                // other filters.
                const double upper = std::max (1.25 * s.xover1, (double) s.xover2);
                const auto lp1 = designBiquad (highCut, fs, s.xover1, butterworthQ, 0.0), hp1 = designBiquad (lowCut, fs, s.xover1, butterworthQ, 0.0);
                const auto lp2 = designBiquad (highCut, fs, upper, butterworthQ, 0.0), hp2 = designBiquad (lowCut, fs, upper, butterworthQ, 0.0);
                const auto mono = designBiquad (lowCut, fs, s.monoFreq, butterworthQ, 0.0);
                for (double f : grid)
                {
                    // Two identical Butterworth sections in series make one Linkwitz-Riley slope,
                    // hence the squared response. It stays complex because the bands must be
                    // summed with their phases.
                    auto sq = [&] (const BiquadCoefficients& c) {
                        const auto h = modulationtest::biquadResponse (c, f, fs);
                        return h * h;
                    };
                    // The low band also passes through the second split's low plus high sum, an
                    // all-pass that gives it the same phase shift as the other two. Without it the
                    // three would not add up flat.
                    const std::complex<double> bands[3] = { sq (lp1) * (sq (lp2) + sq (hp2)), sq (hp1) * sq (lp2), sq (hp1) * sq (hp2) };
                    std::complex<double> sidePath;
                    for (int k = 0; k < 3; ++k)
                        sidePath += (double) ImagerModule::sideGainForWidth (s.widthPercent[k]) * bands[k];
                    loudest = std::max ({ loudest, std::abs (bands[0] + bands[1] + bands[2]), std::abs (sidePath * sq (mono)) });
                }
                const int n = (int) std::min ((size_t) block, in[0].size() - start);
                img.process (out[0].data() + start, out[1].data() + start, n);
                for (const auto& ch : out)
                    for (int i = 0; i < n; ++i)
                        outPeak = std::max (outPeak, (double) std::abs (ch[start + (size_t) i]));
            }
            std::printf ("[ figures  ] blocks of %d, seed %d: %.2f dB over the loudest response\n", block, seed,
                         20.0 * std::log10 (outPeak / (inPeak * loudest)));
            // Compared once per run, not per block, because energy stored under a loud setting can
            // emerge after the settings have moved on. The factor 2 is the 6 dB allowance, so a
            // printed figure up to about 6.02 passes.
            EXPECT_LE (outPeak, inPeak * loudest * 2.0) << "blocks of " << block << ", seed " << seed;
        }
}
