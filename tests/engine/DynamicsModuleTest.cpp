#include "engine/DynamicsModule.h"
#include "ModuleTestSignals.h"
#include <gtest/gtest.h>

using kaldra::DynamicsModule;
using namespace moduletest;

namespace
{
// Textbook soft-knee downward compressor: reduction in dB for a level over the threshold.
double expectedReduction (double over, double ratio, double knee)
{
    const double slope = 1.0 - 1.0 / ratio;
    if (knee > 0.0 && std::abs (over) <= knee / 2.0)
        return slope * (over + knee / 2.0) * (over + knee / 2.0) / (2.0 * knee);
    return over > 0.0 ? slope * over : 0.0;
}

// A DC level lands entirely in the low band once the crossover has settled, so the low band's
// level detector sees exactly that level and the output is the level times the band gain.
// The published reduction is taken fresh after settling, so the crossover's start-up overshoot is gone.
double settledDcGainDb (DynamicsModule& dyn, float level, int samples)
{
    std::vector<float> a ((size_t) samples, level), b ((size_t) samples, level);
    runBlocks (dyn, a, b, 512);
    for (auto& v : dyn.gainReductionDb)
        v.exchange (0.0f);
    std::vector<float> c (64, level), d (64, level);
    runBlocks (dyn, c, d, 64);
    return toDb (c.back() / level);
}

DynamicsModule::Settings lowBandOnly (float threshold, float ratio, float knee)
{
    DynamicsModule::Settings s;
    s.kneeDb = knee;
    for (auto& band : s.bands)
        band.ratio = 1.0f;
    s.bands[0].thresholdDb = threshold;
    s.bands[0].ratio = ratio;
    s.bands[0].attackMs = 1.0f;
    s.bands[0].releaseMs = 10.0f;
    return s;
}
} // namespace

TEST (DynamicsModule, StaticCurveMatchesTheSoftKneeFormula)
{
    struct Case
    {
        float threshold, ratio, knee, levelDb;
    };
    const Case cases[] = {
        // ratio 2, knee 6 around -18 dB: 0 at -21, 0.375 at -18, 1.5 at -15, 3 at -12
        { -18.0f, 2.0f, 6.0f, -21.0f },
        { -18.0f, 2.0f, 6.0f, -18.0f },
        { -18.0f, 2.0f, 6.0f, -15.0f },
        { -18.0f, 2.0f, 6.0f, -12.0f },
        { -18.0f, 2.0f, 6.0f, -30.0f },
        // hard knee
        { -24.0f, 4.0f, 0.0f, -30.0f },
        { -24.0f, 4.0f, 0.0f, -24.0f },
        { -24.0f, 4.0f, 0.0f, -6.0f },
        // ratio 1 never reduces
        { -40.0f, 1.0f, 6.0f, -6.0f },
        // wide knee, high ratio
        { -20.0f, 20.0f, 24.0f, -25.0f },
        { -20.0f, 20.0f, 24.0f, -10.0f },
        { -20.0f, 20.0f, 24.0f, -3.0f },
    };
    for (const auto& c : cases)
    {
        DynamicsModule dyn;
        dyn.prepare (48000.0, 512);
        dyn.applySettings (lowBandOnly (c.threshold, c.ratio, c.knee));
        const float level = (float) std::pow (10.0, c.levelDb / 20.0);
        const double gainDb = settledDcGainDb (dyn, level, 48000);
        const double expected = -expectedReduction (c.levelDb - c.threshold, c.ratio, c.knee);
        EXPECT_NEAR (gainDb, expected, 0.01) << "threshold " << c.threshold << " ratio " << c.ratio << " knee " << c.knee
                                             << " level " << c.levelDb;
        EXPECT_NEAR (dyn.gainReductionDb[0].exchange (0.0f), -expected, 0.05);
    }
}

TEST (DynamicsModule, MakeupAndMixBlendInTheGainDomain)
{
    // Hard knee, ratio 2, a 0.5 DC level against -18 dB; applied gain = g x makeup x mix + (1 - mix).
    struct Case
    {
        float makeupDb, mixPercent;
    };
    const Case cases[] = { { 0.0f, 100.0f }, { 6.0f, 100.0f }, { 6.0f, 50.0f }, { -12.0f, 25.0f }, { 12.0f, 0.0f } };
    for (const auto& c : cases)
    {
        DynamicsModule dyn;
        dyn.prepare (44100.0, 256);
        auto s = lowBandOnly (-18.0f, 2.0f, 0.0f);
        s.bands[0].makeupDb = c.makeupDb;
        s.mixPercent = c.mixPercent;
        dyn.applySettings (s);
        const double mix = c.mixPercent * 0.01;
        const double reduction = 0.5 * (toDb (0.5) + 18.0);
        const double applied = std::pow (10.0, -reduction / 20.0) * std::pow (10.0, c.makeupDb / 20.0) * mix + (1.0 - mix);
        EXPECT_NEAR (settledDcGainDb (dyn, 0.5f, 44100), toDb (applied), 0.01) << c.makeupDb << " dB, " << c.mixPercent << " %";
    }
}

TEST (DynamicsModule, AttackAndReleaseFollowTheirTimeConstants)
{
    // The published reduction read after every single sample is the envelope itself. Ratios of
    // the remaining distance one time constant apart must be 1/e; they are taken from 10 ms on,
    // after the crossover's own step response has died down.
    const double fs = 48000.0;
    for (float attackMs : { 5.0f, 30.0f, 200.0f })
    {
        for (float releaseMs : { 50.0f, 300.0f })
        {
            DynamicsModule dyn;
            dyn.prepare (fs, 512);
            auto s = lowBandOnly (-40.0f, 4.0f, 0.0f);
            s.bands[0].attackMs = attackMs;
            s.bands[0].releaseMs = releaseMs;
            dyn.applySettings (s);

            const float level = 0.5f;
            const double target = 0.75 * (toDb (level) + 40.0);
            const int settle = (int) (0.01 * fs);
            const int attackSamples = (int) std::lround (attackMs * 0.001 * fs);
            const int releaseSamples = (int) std::lround (releaseMs * 0.001 * fs);

            auto runSamples = [&dyn] (float x, int count) {
                std::vector<double> env;
                for (int i = 0; i < count; ++i)
                {
                    float a = x, b = x;
                    dyn.process (&a, &b, 1);
                    env.push_back (dyn.gainReductionDb[0].exchange (0.0f));
                }
                return env;
            };

            const auto rise = runSamples (level, settle + attackSamples + 1);
            EXPECT_NEAR ((target - rise[(size_t) (settle + attackSamples)]) / (target - rise[(size_t) settle]), std::exp (-1.0), 0.005)
                << "attack " << attackMs;

            const auto held = runSamples (level, (int) (8 * attackMs * 0.001 * fs) + settle);
            EXPECT_NEAR (held.back(), target, 0.01) << "settled reduction";

            const auto fall = runSamples (0.0f, settle + releaseSamples + 1);
            EXPECT_NEAR (fall[(size_t) (settle + releaseSamples)] / fall[(size_t) settle], std::exp (-1.0), 0.005)
                << "release " << releaseMs;
        }
    }
}

TEST (DynamicsModule, NeutralBandsSumToAnAllPass)
{
    // Ratio 1 everywhere, and separately mix 0 with heavy settings: only the crossover's phase remains.
    for (int variant = 0; variant < 2; ++variant)
    {
        DynamicsModule::Settings s;
        for (auto& band : s.bands)
        {
            band.ratio = variant == 0 ? 1.0f : 20.0f;
            band.thresholdDb = -60.0f;
            band.makeupDb = 12.0f;
        }
        s.mixPercent = variant == 0 ? 100.0f : 0.0f;
        if (variant == 0)
        {
            for (auto& band : s.bands)
                band.makeupDb = 0.0f;
        }

        for (double f : { 30.0, 150.0, 700.0, 4000.0, 12000.0 })
        {
            DynamicsModule dyn;
            dyn.prepare (48000.0, 512);
            dyn.applySettings (s);
            auto l = sine (f, 48000.0, 24000, 0.5), r = sine (f, 48000.0, 24000, 0.25);
            runBlocks (dyn, l, r, 333);
            EXPECT_NEAR (toDb (toneAmplitude (l, 12000, 12000, f, 48000.0) / 0.5), 0.0, 0.01) << f << " Hz, variant " << variant;
            EXPECT_NEAR (toDb (toneAmplitude (r, 12000, 12000, f, 48000.0) / 0.25), 0.0, 0.01) << f << " Hz, variant " << variant;
        }
    }
}

TEST (DynamicsModule, BothChannelsOfABandShareOneGain)
{
    DynamicsModule dyn;
    dyn.prepare (48000.0, 512);
    dyn.applySettings (lowBandOnly (-30.0f, 3.0f, 0.0f));
    std::vector<float> l (48000, 0.5f), r (48000, 0.01f);
    runBlocks (dyn, l, r, 512);
    // The loud channel drives the reduction; the quiet one gets the same gain.
    const double expected = -(2.0 / 3.0) * (toDb (0.5) + 30.0);
    EXPECT_NEAR (toDb (l.back() / 0.5), expected, 0.01);
    EXPECT_NEAR (toDb (r.back() / 0.01), expected, 0.01);
}

TEST (DynamicsModule, ChannelChoiceLimitsDetectionAndGain)
{
    // First buffer carries mid, second carries side once the chain has encoded the block.
    struct Case
    {
        int channel;
        float first, second;
        double firstDb, secondDb;
    };
    const double loudReduction = -0.5 * (toDb (0.5) + 30.0);
    const Case cases[] = {
        { 1, 0.5f, 0.5f, loudReduction, 0.0 }, // mid: side split and summed, never reduced
        { 1, 0.01f, 0.5f, 0.0, 0.0 },          // mid: a loud side does not drive the envelope
        { 2, 0.5f, 0.5f, 0.0, loudReduction }, // side only
        { 2, 0.5f, 0.01f, 0.0, 0.0 },
        { 0, 0.01f, 0.5f, loudReduction, loudReduction },
    };
    for (const auto& c : cases)
    {
        DynamicsModule dyn;
        dyn.prepare (48000.0, 512);
        auto s = lowBandOnly (-30.0f, 2.0f, 0.0f);
        s.channel = c.channel;
        dyn.applySettings (s);
        std::vector<float> a (48000, c.first), b (48000, c.second);
        runBlocks (dyn, a, b, 512);
        EXPECT_NEAR (toDb (a.back() / c.first), c.firstDb, 0.01) << "channel " << c.channel;
        EXPECT_NEAR (toDb (b.back() / c.second), c.secondDb, 0.01) << "channel " << c.channel;
    }
}

TEST (DynamicsModule, SilentBandReleasesToNoReduction)
{
    DynamicsModule dyn;
    dyn.prepare (48000.0, 512);
    auto s = lowBandOnly (-30.0f, 4.0f, 6.0f);
    dyn.applySettings (s);
    std::vector<float> a (24000, 0.5f), b (24000, 0.5f);
    runBlocks (dyn, a, b, 512);
    EXPECT_GT (dyn.gainReductionDb[0].exchange (0.0f), 10.0f);
    std::vector<float> z (48000, 0.0f), y (48000, 0.0f);
    runBlocks (dyn, z, y, 512);
    dyn.gainReductionDb[0].exchange (0.0f);
    float x = 0.0f, w = 0.0f;
    dyn.process (&x, &w, 1);
    EXPECT_LT (dyn.gainReductionDb[0].load(), 1.0e-6f);
    for (float v : z)
        ASSERT_TRUE (std::isfinite (v));
}

TEST (DynamicsModule, InvertedCrossoverSplitsAsTheGuardedOne)
{
    // An upper crossover set below the lower one behaves as 1.25 x the lower, with no NaN.
    auto settings = [] (float x1, float x2) {
        DynamicsModule::Settings s;
        s.xover1 = x1;
        s.xover2 = x2;
        for (auto& band : s.bands)
        {
            band.thresholdDb = -40.0f;
            band.ratio = 4.0f;
        }
        return s;
    };
    DynamicsModule inverted, guarded;
    inverted.prepare (48000.0, 512);
    guarded.prepare (48000.0, 512);
    inverted.applySettings (settings (2000.0f, 500.0f));
    guarded.applySettings (settings (2000.0f, 2500.0f));

    juce::Random random (7);
    std::vector<float> a (9600), b (9600);
    for (size_t i = 0; i < a.size(); ++i)
    {
        a[i] = random.nextFloat() - 0.5f;
        b[i] = random.nextFloat() - 0.5f;
    }
    auto c = a, d = b;
    runBlocks (inverted, a, b, 480);
    runBlocks (guarded, c, d, 480);
    for (size_t i = 0; i < a.size(); ++i)
    {
        ASSERT_TRUE (std::isfinite (a[i]) && std::isfinite (b[i])) << i;
        ASSERT_EQ (a[i], c[i]) << i;
        ASSERT_EQ (b[i], d[i]) << i;
    }
}
