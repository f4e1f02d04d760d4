// The vectorisable level conversions and the loop and clipper tanh forms against the library in double precision,
// and the envelope modules that use them: chunked band-by-band processing must not depend on how the
// host cuts blocks.
#include "engine/DynamicsModule.h"
#include "engine/EnvelopeFollower.h"
#include "engine/FastMath.h"
#include "engine/TransientsModule.h"

#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <vector>

using namespace kaldra;

TEST (FastLevelMath, AmplitudeToDbMatchesTheLibraryToFloatPrecision)
{
    // Every octave from the floor to far above full scale, 4000 points each.
    double worst = 0.0;
    for (int octave = -20; octave < 40; ++octave)
        for (int j = 0; j < 4000; ++j)
        {
            const float a = (float) std::ldexp (1.0 + j / 4000.0, octave);
            const double exact = std::max (20.0 * std::log10 ((double) a), -120.0);
            worst = std::max (worst, std::abs ((double) fastmath::amplitudeToDb (a) - exact));
        }
    EXPECT_LT (worst, 2.0e-5); // dB, at levels up to 240 dB where a float step is 1.5e-5
}

TEST (FastLevelMath, AmplitudeToDbFloorsAtMinus120)
{
    const float floorCases[] = { 0.0f, -0.0f, 1.0e-40f, 1.0e-7f, 9.9e-7f, -0.5f,
                                 -1.0e30f,
                                 std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN() };
    for (float a : floorCases)
        EXPECT_NEAR (fastmath::amplitudeToDb (a), -120.0f, 1.0e-4f) << a;
    EXPECT_GE (fastmath::amplitudeToDb (1.0e-7f), -120.0f);
    EXPECT_EQ (fastmath::amplitudeToDb (1.0f), 0.0f);
}

TEST (FastLevelMath, DecibelsToGainMatchesTheLibrary)
{
    double worst = 0.0;
    for (int j = -999999; j <= 1500000; j += 7)
    {
        const float db = (float) j * 1.0e-4f; // -99.9999 .. +150 dB
        const double exact = std::pow (10.0, (double) db / 20.0);
        worst = std::max (worst, std::abs ((double) fastmath::decibelsToGain (db) - exact) / exact);
    }
    EXPECT_LT (worst, 2.0e-6);
    EXPECT_EQ (fastmath::decibelsToGain (0.0f), 1.0f);
    // At or below -100 dB is silence, as everywhere in the product.
    for (float db : { -100.0f, -100.5f, -1.0e6f, -std::numeric_limits<float>::infinity(),
                      std::numeric_limits<float>::quiet_NaN() })
        EXPECT_EQ (fastmath::decibelsToGain (db), 0.0f) << db;
    EXPECT_TRUE (std::isfinite (fastmath::decibelsToGain (1.0e6f)));
}

TEST (FastLevelMath, SinglePrecisionTanhIsCloseInAbsoluteTermsOverTheKneesRange)
{
    // The clipper's knee adds softness x tanh to the knee, so what counts is the absolute error:
    // under two float steps of the top of the range, from the smallest arguments to saturation.
    double worst = 0.0;
    for (double x = 1.0e-9; x < 16.0; x *= 1.00002)
    {
        const float xf = (float) x;
        const float got = tanhOfNonNegativeSingle (xf);
        worst = std::max (worst, std::abs ((double) got - std::tanh ((double) xf)));
        ASSERT_LE (got, 1.0f) << xf;
    }
    EXPECT_LT (worst, 1.0e-7);
    EXPECT_EQ (tanhOfNonNegativeSingle (0.0f), 0.0f);
    // Saturation is exactly one, so a driven knee lands exactly on the ceiling.
    for (float x : { 9.0f, 12.0f, 1.0e30f, std::numeric_limits<float>::infinity() })
        EXPECT_EQ (tanhOfNonNegativeSingle (x), 1.0f) << x;
}

TEST (FastLevelMath, LoopTanhIsWithinThreeFloatStepsOfTheExactValue)
{
    // The exciter's and the tape's curve against the double-precision library: relative error in
    // float steps of the exact value, from the tiniest arguments through the range reduction's
    // switch points to saturation; odd everywhere.
    double worst = 0.0;
    for (double x = 1.0e-30; x < 12.0; x *= 1.00003)
    {
        const float xf = (float) x;
        const double exact = std::tanh ((double) xf);
        const float got = fastmath::tanh (xf);
        const double step = (double) std::nextafter ((float) exact, 2.0f) - (double) (float) exact;
        worst = std::max (worst, std::abs ((double) got - exact) / step);
        ASSERT_EQ (fastmath::tanh (-xf), -got) << xf;
    }
    EXPECT_LE (worst, 3.0);

    EXPECT_EQ (fastmath::tanh (0.0f), 0.0f);
    EXPECT_TRUE (std::signbit (fastmath::tanh (-0.0f)));
    EXPECT_EQ (fastmath::tanh (1.0e-30f), 1.0e-30f);
    for (float x : { 9.5f, 12.0f, 1.0e30f, std::numeric_limits<float>::infinity() })
    {
        EXPECT_EQ (fastmath::tanh (x), 1.0f) << x;
        EXPECT_EQ (fastmath::tanh (-x), -1.0f) << x;
    }
    EXPECT_TRUE (std::isnan (fastmath::tanh (std::numeric_limits<float>::quiet_NaN())));
    EXPECT_TRUE (std::isnan (fastmath::tanh (-std::numeric_limits<float>::quiet_NaN())));
}

TEST (FastLevelMath, TransientFollowerBlocksGiveTheSampleBySampleGains)
{
    // Drum-like hits with a tail and noise floor, through every block length from 1 to 70.
    std::vector<float> levels (20000);
    juce::Random rng (5);
    for (size_t i = 0; i < levels.size(); ++i)
        levels[i] = (float) (0.9 * std::exp (-(double) (i % 2400) / 300.0)) * (0.5f + 0.5f * rng.nextFloat()) + 1e-7f;

    const TransientGainFollower::Timing timing { 0.003, 0.0003, 0.014, 0.020, 0.220 };
    TransientGainFollower plain;
    plain.prepare (48000.0, timing);
    std::vector<float> expected (levels.size());
    for (size_t i = 0; i < levels.size(); ++i)
        expected[i] = plain.process (levels[i], 0.8f, -0.6f);

    TransientGainFollower blocked;
    blocked.prepare (48000.0, timing);
    std::vector<float> got = levels;
    for (size_t start = 0, len = 1; start < got.size(); start += len, len = len % 70 + 1)
        blocked.processBlock (got.data() + start, (int) std::min (len, got.size() - start), 0.8f, -0.6f);
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ (got[i], expected[i]) << i;
    EXPECT_GT (*std::max_element (expected.begin(), expected.end()), 1.0f); // the hits did shape
}

namespace
{
template <typename Module>
std::vector<float> runInBlocks (Module& m, const std::vector<float>& in, int blockLength, int channelOffset)
{
    std::vector<float> l = in, r (in.size());
    for (size_t i = 0; i < in.size(); ++i)
        r[i] = 0.6f * in[(i + (size_t) channelOffset) % in.size()];
    for (size_t start = 0; start < in.size(); start += (size_t) blockLength)
    {
        const int n = (int) std::min ((size_t) blockLength, in.size() - start);
        m.process (l.data() + start, r.data() + start, n);
    }
    l.insert (l.end(), r.begin(), r.end());
    return l;
}
} // namespace

TEST (FastLevelMath, EnvelopeModulesDoNotDependOnTheBlockLength)
{
    std::vector<float> in (30000);
    juce::Random rng (9);
    for (size_t i = 0; i < in.size(); ++i)
    {
        const double t = (double) i / 48000.0;
        in[i] = (float) (0.8 * std::sin (6.2831853 * 60.0 * t) * std::exp (-std::fmod (t, 0.125) / 0.03)) + 0.1f * (rng.nextFloat() - 0.5f);
    }

    for (int blockLength : { 1, 63, 64, 65, 700 })
    {
        DynamicsModule::Settings s;
        s.kneeDb = 6.0f;
        for (auto& b : s.bands)
        {
            b.thresholdDb = -30.0f;
            b.ratio = 6.0f;
            b.attackMs = 1.0f;
            b.releaseMs = 40.0f;
            b.makeupDb = 3.0f;
        }
        DynamicsModule reference, dyn;
        for (auto* m : { &reference, &dyn })
        {
            m->prepare (48000.0, 4096);
            m->applySettings (s);
        }
        EXPECT_EQ (runInBlocks (dyn, in, blockLength, 7), runInBlocks (reference, in, 4096, 7)) << "dynamics, blocks of " << blockLength;

        TransientsModule treference, tr;
        for (auto* m : { &treference, &tr })
        {
            m->prepare (48000.0, 4096);
            for (int k = 0; k < 3; ++k)
                m->setBandAmounts (k, 0.9f, -0.5f);
        }
        EXPECT_EQ (runInBlocks (tr, in, blockLength, 5), runInBlocks (treference, in, 4096, 5)) << "transients, blocks of " << blockLength;
    }
}
