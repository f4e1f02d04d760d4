#include "engine/VintageCompressor.h"
#include "ToneProbe.h"
#include <gtest/gtest.h>

using namespace kaldra;
using namespace toneprobe;

namespace
{
constexpr double fs = 48000.0;

struct Settings
{
    int model = VintageCompressor::glue;
    float threshold = -18.0f, ratio = 2.0f, attackMs = 10.0f, releaseMs = 300.0f, makeupDb = 0.0f, mixPercent = 100.0f,
          sidechainHz = 90.0f;
    int channel = 0;
};

void configure (VintageCompressor& vc, const Settings& s)
{
    vc.prepare (fs, 512);
    vc.update (s.model, s.threshold, s.ratio, s.attackMs, s.releaseMs, s.makeupDb, s.mixPercent, s.sidechainHz);
    vc.setChannelMode (s.channel);
}

std::vector<float> square (int n, double freqHz, double amplitude)
{
    std::vector<float> x ((size_t) n);
    for (int i = 0; i < n; ++i)
        x[(size_t) i] = (float) (std::fmod (i * freqHz / fs, 1.0) < 0.5 ? amplitude : -amplitude);
    return x;
}

// Static reduction of the knee curve, straight from its definition.
double kneeCurve (double overDb, double ratio, double width)
{
    const double s = 1.0 - 1.0 / ratio;
    if (width >= 2.0 * std::abs (overDb))
        return s * (overDb + width / 2) * (overDb + width / 2) / (2 * width);
    return overDb > 0 ? s * overDb : 0.0;
}

// Steady reduction a model settles at for a tone whose detector reads levelDb.
double expectedReduction (int model, double levelDb, double threshold, double ratio)
{
    if (model == VintageCompressor::glue)
        return kneeCurve (levelDb - threshold, ratio, 6.0);
    if (model == VintageCompressor::opto)
        return kneeCurve (levelDb - threshold, ratio, 12.0);
    // Vari-Mu detects its own output: solve G = 1.6 knee(level - G - threshold) by bisection.
    double lo = 0.0, hi = 120.0;
    for (int i = 0; i < 200; ++i)
    {
        const double g = 0.5 * (lo + hi);
        if (1.6 * kneeCurve (levelDb - g - threshold, ratio, 24.0) > g)
            lo = g;
        else
            hi = g;
    }
    return 0.5 * (lo + hi);
}
} // namespace

TEST (VintageCompressor, GlueOnASquareSettlesAtTheStaticCurve)
{
    // Constant magnitude: ratio 1.2 and 12 dB over the threshold give 2 dB, and the slow detector agrees.
    // The sidechain high-pass sits at its lowest setting: at 90 Hz its overshoot on the square's edges
    // reads about 1 dB hot, which is the filter's doing and not the curve's.
    VintageCompressor vc;
    Settings s;
    s.ratio = 1.2f;
    s.sidechainHz = 20.0f;
    configure (vc, s);
    const int n = (int) (6 * fs);
    auto a = square (n, 1000.0, 0.5), b = a;
    const auto input = a;
    runBlocks (a, b, 512, [&] (float* x, float* y, int c) { vc.process (x, y, c); });
    const int from = n - (int) fs;
    const double gr = -toDb (amplitudeAt (a, from, (int) fs, 1000.0, fs) / amplitudeAt (input, from, (int) fs, 1000.0, fs));
    EXPECT_NEAR (gr, 2.0, 0.1);
    EXPECT_NEAR (vc.gainReductionDb.load(), 2.0, 0.15);
}

TEST (VintageCompressor, StaticCurvesOfTheThreeModels)
{
    struct Case
    {
        int model;
        bool useSquare;
        double levelDb;
        float threshold;
        float ratio;
    };
    const Case cases[] = {
        { VintageCompressor::glue, true, -6.0, -30.0f, 4.0f },   // well above the knee
        { VintageCompressor::glue, true, -31.0, -30.0f, 4.0f },  // inside the 6 dB knee
        { VintageCompressor::glue, true, -40.0, -30.0f, 4.0f },  // below: nothing
        { VintageCompressor::opto, false, -6.0, -30.0f, 4.0f },  // RMS of a sine reads as its peak
        { VintageCompressor::opto, false, -27.0, -30.0f, 4.0f }, // inside the 12 dB knee
        { VintageCompressor::variMu, false, -6.0, -30.0f, 4.0f },
        { VintageCompressor::variMu, false, -20.0, -30.0f, 2.0f },
        { VintageCompressor::variMu, false, -45.0, -30.0f, 4.0f },
    };
    for (const auto& c : cases)
    {
        VintageCompressor vc;
        Settings s;
        s.model = c.model;
        s.threshold = c.threshold;
        s.ratio = c.ratio;
        s.sidechainHz = 20.0f;
        configure (vc, s);
        const double amp = std::pow (10.0, c.levelDb / 20.0);
        const int n = (int) (8 * fs);
        auto a = c.useSquare ? square (n, 1000.0, amp) : sine (n, 1000.0, fs, amp);
        auto b = a;
        const auto input = a;
        runBlocks (a, b, 512, [&] (float* x, float* y, int k) { vc.process (x, y, k); });
        const int from = n - (int) fs;
        const double gr = -toDb (amplitudeAt (a, from, (int) fs, 1000.0, fs) / amplitudeAt (input, from, (int) fs, 1000.0, fs));
        const double want = expectedReduction (c.model, c.levelDb, c.threshold, c.ratio);
        EXPECT_NEAR (gr, want, 0.1 + 0.01 * want) << "model " << c.model << " level " << c.levelDb;
    }
}

TEST (VintageCompressor, OptoAttackIsNeverFasterThanEightMilliseconds)
{
    auto run = [] (int model, float attackMs) {
        VintageCompressor vc;
        Settings s;
        s.model = model;
        s.threshold = -30.0f;
        s.ratio = 4.0f;
        s.attackMs = attackMs;
        configure (vc, s);
        auto a = sine ((int) fs / 2, 1000.0, fs, 0.5), b = a;
        runBlocks (a, b, 256, [&] (float* x, float* y, int n) { vc.process (x, y, n); });
        return a;
    };
    EXPECT_EQ (run (VintageCompressor::opto, 1.0f), run (VintageCompressor::opto, 8.0f));
    EXPECT_NE (run (VintageCompressor::opto, 20.0f), run (VintageCompressor::opto, 8.0f));
    // Other models honour a fast attack.
    EXPECT_NE (run (VintageCompressor::variMu, 1.0f), run (VintageCompressor::variMu, 8.0f));
}

namespace
{
// Gain reduction after a loud burst, sampled every 32-sample block during the following silence.
std::vector<float> releaseTrace (int model, float releaseMs, double seconds)
{
    VintageCompressor vc;
    Settings s;
    s.model = model;
    s.threshold = -40.0f;
    s.ratio = 10.0f;
    s.attackMs = 1.0f;
    s.releaseMs = releaseMs;
    configure (vc, s);
    auto a = model == VintageCompressor::glue ? square ((int) fs, 1000.0, 1.0) : sine ((int) fs, 1000.0, fs, 1.0);
    auto b = a;
    runBlocks (a, b, 32, [&] (float* x, float* y, int n) { vc.process (x, y, n); });
    std::vector<float> trace;
    float l[32] {}, r[32] {};
    for (int i = 0; i < (int) (seconds * fs / 32); ++i)
    {
        vc.gainReductionDb.exchange (0.0f);
        std::fill (l, l + 32, 0.0f);
        std::fill (r, r + 32, 0.0f);
        vc.process (l, r, 32);
        trace.push_back (vc.gainReductionDb.load());
    }
    return trace;
}

// Time constant (s) of an exponential decay, from the first passages below two levels.
double timeConstant (const std::vector<float>& trace, float upper, float lower)
{
    int iu = -1, il = -1;
    for (int i = 0; i < (int) trace.size(); ++i)
    {
        if (iu < 0 && trace[(size_t) i] < upper)
            iu = i;
        if (il < 0 && trace[(size_t) i] < lower)
            il = i;
    }
    if (iu < 0 || il < 0)
        return -1.0;
    return (il - iu) * 32.0 / fs / std::log (upper / lower);
}
} // namespace

TEST (VintageCompressor, OptoReleasesFastAboveThreeDecibelsAndSlowBelow)
{
    const auto trace = releaseTrace (VintageCompressor::opto, 300.0f, 4.0);
    EXPECT_NEAR (timeConstant (trace, 20.0f, 5.0f), 0.075, 0.075 * 0.05);
    EXPECT_NEAR (timeConstant (trace, 2.5f, 1.0f), 1.5, 1.5 * 0.05);

    // A plain release for comparison: one 300 ms time constant throughout.
    const auto plain = releaseTrace (VintageCompressor::variMu, 300.0f, 4.0);
    EXPECT_NEAR (timeConstant (plain, 2.5f, 1.0f), 0.3, 0.3 * 0.05);
}

TEST (VintageCompressor, GlueKeepsSomeReductionBetweenHits)
{
    // One second after a burst the fast envelope is nearly gone, but half the slow detector remains.
    const auto trace = releaseTrace (VintageCompressor::glue, 300.0f, 1.0);
    const float first = trace.front();
    const float last = trace.back();
    const double fastOnly = first * std::exp (-1.0 / 0.3);
    EXPECT_GT (last, 5.0 * fastOnly);
    EXPECT_NEAR (last, 0.5 * first * std::exp (-1.0 / 1.5), 0.1 * first * std::exp (-1.0 / 1.5));
}

TEST (VintageCompressor, VariMuColourGrowsWithReductionAndStopsAtTwelveAndAHalfDecibels)
{
    struct Case
    {
        float threshold;
        double amplitude;
    };
    for (const Case c : { Case { 0.0f, 0.05 }, Case { -20.0f, 0.5 }, Case { -30.0f, 0.5 }, Case { -45.0f, 0.5 }, Case { -50.0f, 0.5 } })
    {
        VintageCompressor vc;
        Settings s;
        s.model = VintageCompressor::variMu;
        s.threshold = c.threshold;
        s.ratio = 10.0f;
        configure (vc, s);
        const int n = (int) (4 * fs);
        auto a = sine (n, 1000.0, fs, c.amplitude), b = a;
        runBlocks (a, b, 512, [&] (float* x, float* y, int k) { vc.process (x, y, k); });
        const int from = n - (int) fs;
        const double h1 = amplitudeAt (a, from, (int) fs, 1000.0, fs);
        const double h2 = amplitudeAt (a, from, (int) fs, 2000.0, fs);
        const double g = -toDb (h1 / c.amplitude);
        // u = d y^2 + y on y = A sin: the second harmonic is d A^2 / 2, so h2 / h1 = d A / 2.
        const double d = std::clamp (0.02 * g, 0.0, 0.25);
        EXPECT_NEAR (h2 / h1, d * h1 / 2.0, 0.02 * d * h1 / 2.0 + 1e-6) << "threshold " << c.threshold << " reduction " << g;
        if (c.threshold == 0.0f)
        {
            EXPECT_LT (h2, 1e-7); // no reduction: no colour
        }
    }
}

TEST (VintageCompressor, MixZeroPassesTheInputUnchangedForEveryModel)
{
    const auto input = noise (24000, 0.9);
    for (int model = 0; model < 3; ++model)
    {
        VintageCompressor vc;
        Settings s;
        s.model = model;
        s.threshold = -40.0f;
        s.ratio = 8.0f;
        s.makeupDb = 6.0f;
        s.mixPercent = 0.0f;
        configure (vc, s);
        auto a = input, b = input;
        runBlocks (a, b, 512, [&] (float* x, float* y, int n) { vc.process (x, y, n); });
        EXPECT_EQ (a, input) << model;
        EXPECT_EQ (b, input) << model;
        EXPECT_GT (vc.gainReductionDb.load(), 10.0f) << model; // it still compresses, unheard
    }
}

TEST (VintageCompressor, MidOnlyDetectsAndShapesOnlyTheFirstChannel)
{
    for (int model = 0; model < 3; ++model)
    {
        VintageCompressor vc;
        Settings s;
        s.model = model;
        s.threshold = -30.0f;
        s.ratio = 4.0f;
        s.channel = 1;
        configure (vc, s);
        const auto quiet = sine (48000, 1000.0, fs, 0.001);
        const auto loud = sine (48000, 300.0, fs, 0.9);
        auto a = quiet, b = loud;
        runBlocks (a, b, 512, [&] (float* x, float* y, int n) { vc.process (x, y, n); });
        EXPECT_EQ (b, loud) << model;
        EXPECT_LT (vc.gainReductionDb.load(), 0.01f) << model; // the loud second channel is not detected
    }
}

TEST (VintageCompressor, MakeupAndMixScaleTheCompressedSignal)
{
    // Below the threshold and knee there is no reduction: output = x + (x g_makeup - x) mix.
    struct Case
    {
        float makeupDb;
        float mix;
    };
    for (const Case c : { Case { 6.0f, 100.0f }, Case { 6.0f, 50.0f }, Case { -6.0f, 100.0f } })
    {
        VintageCompressor vc;
        Settings s;
        s.model = VintageCompressor::opto;
        s.threshold = 0.0f;
        s.makeupDb = c.makeupDb;
        s.mixPercent = c.mix;
        configure (vc, s);
        auto a = sine (48000, 1000.0, fs, 0.01), b = a;
        runBlocks (a, b, 512, [&] (float* x, float* y, int n) { vc.process (x, y, n); });
        const double want = 1.0 + (std::pow (10.0, c.makeupDb / 20.0) - 1.0) * c.mix * 0.01;
        EXPECT_NEAR (amplitudeAt (a, 24000, 24000, 1000.0, fs) / 0.01, want, 1e-4) << c.makeupDb << " " << c.mix;
    }
}
