// The low-end, dynamics, exciter and imager modules as the chain drives them: parameters read
// through the tree, switches and channel choices applied by the dispatch.

#include "engine/KaldraMasterProcessor.h"
#include "support/ProcessorHarness.h"
#include "ModuleTestSignals.h"
#include <gtest/gtest.h>

using kaldra::KaldraMasterProcessor;
using kaldra::ModuleType;
using namespace moduletest;

namespace
{
constexpr double fs = 48000.0;
constexpr int block = 512;

void setParam (KaldraMasterProcessor& p, const juce::String& id, float plainValue)
{
    kaldra::test::setPlain (p, id, plainValue);
}

// Runs one module slot over whole signals, reading the parameters once per block as the chain does.
void runSlot (KaldraMasterProcessor& p, int type, std::vector<float>& l, std::vector<float>& r)
{
    kaldra::test::runModuleSlot (p, type, l, r, block);
}

std::vector<float> noise (int n, int seed, float scale)
{
    juce::Random random (seed);
    std::vector<float> x ((size_t) n);
    for (auto& v : x)
        v = (random.nextFloat() * 2.0f - 1.0f) * scale;
    return x;
}

struct Setting
{
    const char* id;
    float value;
};

// Settings far from neutral for every parameter of the four modules except their switches.
const Setting heavySettings[] = {
    { "le_freq", 200.0f },
    { "le_punch", 100.0f },
    { "le_sustain", -100.0f },
    { "le_sub", 6.0f },
    { "le_harm", 100.0f },
    { "le_chan", 2.0f },
    { "dyn_xover1", 300.0f },
    { "dyn_xover2", 3000.0f },
    { "dyn_knee", 0.0f },
    { "dyn_mix", 100.0f },
    { "dyn_chan", 1.0f },
    { "dyn1_thresh", -60.0f },
    { "dyn1_ratio", 20.0f },
    { "dyn1_gain", 12.0f },
    { "dyn2_thresh", -60.0f },
    { "dyn2_ratio", 20.0f },
    { "dyn3_thresh", -60.0f },
    { "dyn3_ratio", 20.0f },
    { "exc_xover1", 100.0f },
    { "exc_mix", 100.0f },
    { "exc1_amount", 100.0f },
    { "exc2_amount", 100.0f },
    { "exc3_amount", 100.0f },
    { "exc2_mode", 3.0f },
    { "img_xover1", 400.0f },
    { "img1_width", -100.0f },
    { "img2_width", 100.0f },
    { "img3_width", -50.0f },
    { "img_mono_on", 1.0f },
    { "img_mono_freq", 400.0f },
};
} // namespace

TEST (ShapingModulesInChain, OffIsAPureDelayOfTheModulesLatency)
{
    KaldraMasterProcessor p;
    p.prepareToPlay (fs, block);
    for (const auto& s : heavySettings)
        setParam (p, s.id, s.value);

    struct Case
    {
        int type;
        int latency;
    };
    const Case cases[] = { { ModuleType::le, 0 }, { ModuleType::dyn, 0 }, { ModuleType::img, 0 }, { ModuleType::exc, p.chain.exciter.getLatencySamples() } };
    EXPECT_GT (p.chain.exciter.getLatencySamples(), 0);
    for (const auto& c : cases)
    {
        const auto x = noise (6000, c.type + 1, 0.9f), y = noise (6000, c.type + 7, 0.9f);
        auto l = x, r = y;
        runSlot (p, c.type, l, r);
        for (size_t i = 0; i < x.size(); ++i)
        {
            const bool before = i < (size_t) c.latency;
            ASSERT_EQ (l[i], before ? 0.0f : x[i - (size_t) c.latency]) << "type " << c.type << " at " << i;
            ASSERT_EQ (r[i], before ? 0.0f : y[i - (size_t) c.latency]) << "type " << c.type << " at " << i;
        }
    }
    EXPECT_EQ (p.chain.dynamics.gainReductionDb[0].load(), 0.0f);
    EXPECT_EQ (p.chain.lowEnd.gainDb.load(), 0.0f);
}

TEST (ShapingModulesInChain, ParametersReachTheModulesInTheirUnits)
{
    // Each row sets plain parameter values, switches the module on and checks one measured law.
    KaldraMasterProcessor p;
    p.prepareToPlay (fs, block);

    // Compressor: a DC level lives in the low band; threshold, ratio and knee in dB and ratio.
    setParam (p, "dyn_on", 1.0f);
    setParam (p, "dyn1_thresh", -30.0f);
    setParam (p, "dyn1_ratio", 4.0f);
    setParam (p, "dyn_knee", 0.0f);
    setParam (p, "dyn1_gain", 3.0f);
    setParam (p, "dyn_mix", 50.0f);
    {
        std::vector<float> l (48000, 0.5f), r (48000, 0.5f);
        runSlot (p, ModuleType::dyn, l, r);
        const double reduction = 0.75 * (toDb (0.5) + 30.0);
        const double applied = std::pow (10.0, -reduction / 20.0) * std::pow (10.0, 3.0 / 20.0) * 0.5 + 0.5;
        EXPECT_NEAR (toDb (l.back() / 0.5), toDb (applied), 0.01);
        EXPECT_NEAR (p.chain.dynamics.gainReductionDb[0].exchange (0.0f), reduction, 0.5);
    }

    // Imager: widths in percent, -100 is mono in every band.
    setParam (p, "img_on", 1.0f);
    for (int band = 0; band < 3; ++band)
        setParam (p, kaldra::imgBandWidthParamID (band), -100.0f);
    {
        auto l = noise (4000, 3, 0.5f), r = noise (4000, 4, 0.5f);
        runSlot (p, ModuleType::img, l, r);
        for (size_t i = 0; i < l.size(); ++i)
            ASSERT_EQ (l[i], r[i]) << i;
    }

    // Low end: the sub level in dB reaches the 50 Hz shelf (DC gain of a shelf is its gain).
    setParam (p, "le_on", 1.0f);
    setParam (p, "le_sub", -6.0f);
    {
        std::vector<float> l (96000, 0.25f), r (96000, 0.25f);
        runSlot (p, ModuleType::le, l, r);
        EXPECT_NEAR (toDb (l.back() / 0.25), -6.0, 0.01);
    }

    // Exciter: amount in percent and mode as a choice; Retro at 100 % flattens a loud mid tone.
    setParam (p, "exc_on", 1.0f);
    setParam (p, "exc3_amount", 0.0f);
    setParam (p, "exc2_amount", 100.0f);
    setParam (p, "exc2_mode", 3.0f);
    {
        auto l = sine (1000.0, fs, 48000, 0.9), r = l;
        runSlot (p, ModuleType::exc, l, r);
        const double third = toneAmplitude (l, 24000, 24000, 3000.0, fs), first = toneAmplitude (l, 24000, 24000, 1000.0, fs);
        EXPECT_GT (toDb (third / first), -30.0);
    }
}

TEST (ShapingModulesInChain, ChannelChoiceWorksOnMidAndSide)
{
    // "Side" on the compressor: a purely mid signal (L = R) passes untouched in level.
    KaldraMasterProcessor p;
    p.prepareToPlay (fs, block);
    setParam (p, "dyn_on", 1.0f);
    setParam (p, "dyn_chan", 2.0f);
    for (int band = 0; band < 3; ++band)
    {
        setParam (p, kaldra::dynBandParamID (band, "thresh"), -60.0f);
        setParam (p, kaldra::dynBandParamID (band, "ratio"), 20.0f);
    }
    {
        std::vector<float> l (48000, 0.5f), r (48000, 0.5f);
        runSlot (p, ModuleType::dyn, l, r);
        EXPECT_NEAR (l.back(), 0.5f, 1.0e-4f);
        EXPECT_NEAR (r.back(), 0.5f, 1.0e-4f);
    }
    // A purely side signal (L = -R) is compressed hard.
    {
        std::vector<float> l (48000, 0.5f), r (48000, -0.5f);
        runSlot (p, ModuleType::dyn, l, r);
        EXPECT_LT (std::abs (l.back()), 0.1f);
        EXPECT_NEAR (l.back(), -r.back(), 1.0e-6f);
    }
}

TEST (ShapingModulesInChain, FreshProcessorStartsWithTheDefaultBandSettings)
{
    // The exciter's band 3 defaults to 20 % Warm: on with no other change, a 6.5 kHz tone distorts
    // while a 1 kHz tone (band 2 at 0 %) stays clean.
    KaldraMasterProcessor p;
    p.prepareToPlay (fs, block);
    setParam (p, "exc_on", 1.0f);
    for (double f : { 1000.0, 6500.0 })
    {
        auto l = sine (f, fs, 48000, 0.9), r = l;
        runSlot (p, ModuleType::exc, l, r);
        const double third = 3.0 * f < fs / 2 ? toneAmplitude (l, 24000, 24000, 3.0 * f, fs) : 0.0;
        const double distortion = toDb ((toneAmplitude (l, 24000, 24000, 2.0 * f, fs) + third + 1.0e-12) / toneAmplitude (l, 24000, 24000, f, fs));
        if (f < 5000.0)
            EXPECT_LT (distortion, -70.0) << f;
        else
            EXPECT_GT (distortion, -60.0) << f;
    }
}
