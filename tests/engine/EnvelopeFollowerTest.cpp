#include "engine/EnvelopeFollower.h"
#include <gtest/gtest.h>
#include <cmath>
#include <random>
#include <vector>

using namespace kaldra;

TEST (EnvelopeFollower, CoefficientIsTheOnePoleOfTheTimeConstant)
{
    // After n samples a unit step has covered 1 - exp(-n / (T fs)) of the way.
    const double fs = 48000.0;
    for (double seconds : { 0.0003, 0.02, 0.4 })
    {
        const float c = timeConstantCoefficient (seconds, fs);
        AttackReleaseFollower f { 0.0f, c, c };
        const int n = (int) std::lround (seconds * fs);
        for (int i = 0; i < n; ++i)
            f.process (1.0f);
        EXPECT_NEAR (f.value, 1.0 - std::exp (-n / (seconds * fs)), 1.0e-4) << seconds;
    }
}

TEST (EnvelopeFollower, AttackAndReleaseAreChosenByDirection)
{
    AttackReleaseFollower f { 0.0f, 0.5f, 0.9f };
    EXPECT_FLOAT_EQ (f.process (1.0f), 0.5f);        // rising: attack
    EXPECT_FLOAT_EQ (f.process (0.0f), 0.5f * 0.9f); // falling: release
    EXPECT_FLOAT_EQ (f.process (0.45f), 0.45f);      // equal: release step to itself
}

TEST (EnvelopeFollower, HoldKeepsThePeakThenReleases)
{
    const double fs = 48000.0;
    HoldEnvelope e;
    e.attack = 0.0f; // instant rise
    e.release = timeConstantCoefficient (0.03, fs);
    e.holdLength = (int) (0.013 * fs);

    e.process (1.0f);
    ASSERT_FLOAT_EQ (e.value, 1.0f);
    for (int i = 0; i < e.holdLength; ++i)
        ASSERT_FLOAT_EQ (e.process (0.0f), 1.0f) << i;

    // After the hold: pure exponential decay with the release time constant.
    const int n = (int) (0.03 * fs);
    for (int i = 0; i < n; ++i)
        e.process (0.0f);
    EXPECT_NEAR (e.value, std::pow ((double) e.release, n), 1.0e-4);
}

TEST (EnvelopeFollower, HoldEnvelopeIsTheRiseHoldReleaseIfChain)
{
    // The rise / hold / release rule written out plainly, against the branch-free one on hits,
    // plateaus that tie with the envelope, noise and silence, for hold lengths from none to long.
    struct Plain
    {
        float value = 1.0e-6f, attack, release;
        int holdLength, counter = 0;
        float process (float s)
        {
            if (s > value)
            {
                value = s + (value - s) * attack;
                counter = holdLength;
            }
            else if (counter < 1)
                value = s + (value - s) * release;
            else
                --counter;
            return value;
        }
    };

    std::vector<float> levels (40000);
    std::mt19937 rng (11);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    for (size_t i = 0; i < levels.size(); ++i)
    {
        const size_t phase = i % 3000;
        levels[i] = phase < 40 ? 0.9f : (phase < 400 ? 0.25f : (phase < 2500 ? 0.3f * unit (rng) : 0.0f));
    }

    for (int holdLength : { 0, 1, 7, 624 })
        for (float attack : { 0.0f, 0.9f })
        {
            Plain plain { 1.0e-6f, attack, 0.999f, holdLength };
            HoldEnvelope e;
            e.attack = attack;
            e.release = 0.999f;
            e.holdLength = holdLength;
            for (size_t i = 0; i < levels.size(); ++i)
                ASSERT_EQ (e.process (levels[i]), plain.process (levels[i])) << "hold " << holdLength << ", sample " << i;
        }
}

TEST (EnvelopeFollower, TransientGainFollowsTheAmountsAndStaysWithinNineDecibels)
{
    const double fs = 48000.0;
    // A slow attack of 1 s keeps the slow envelope far behind for the whole window.
    const TransientGainFollower::Timing timing { 0.013, 0.0003, 0.03, 1.0, 0.4 };

    // A step from silence to full level: the fast envelope leads by far more than 12 dB,
    // so the gain settles at clamp(12 x amount x 0.8, -9, 9).
    struct Case
    {
        float attackAmount;
        float expectedDb;
    };
    const Case cases[] = { { 1.0f, 9.0f }, { 0.5f, 4.8f }, { 0.25f, 2.4f }, { -0.5f, -4.8f }, { -1.0f, -9.0f }, { 0.0f, 0.0f } };
    for (const auto& c : cases)
    {
        TransientGainFollower g;
        g.prepare (fs, timing);
        float peak = 0.0f;
        for (int i = 0; i < (int) (0.03 * fs); ++i)
        {
            const float v = g.process (1.0f, c.attackAmount, 0.0f);
            if (std::abs (v) > std::abs (peak))
                peak = v;
        }
        EXPECT_NEAR (peak, c.expectedDb, 0.05) << c.attackAmount;
    }

    // Extreme amounts never exceed the +-9 dB limit on a train of hits.
    TransientGainFollower g;
    g.prepare (fs, { 0.013, 0.0003, 0.03, 0.02, 0.4 });
    for (int i = 0; i < (int) fs; ++i)
    {
        const float s = (i % 4800) < 200 ? 1.0f : 1.0e-4f;
        const float v = g.process (s + 1.0e-7f, 1.0f, -1.0f);
        ASSERT_LE (std::abs (v), 9.0f + 1.0e-5f) << i;
    }
}

TEST (EnvelopeFollower, SteadyLevelGivesNoTransientGain)
{
    TransientGainFollower g;
    g.prepare (44100.0, { 0.013, 0.0003, 0.03, 0.02, 0.4 });
    float v = 0.0f;
    for (int i = 0; i < 44100 * 4; ++i)
        v = g.process (0.5f, 1.0f, 1.0f);
    EXPECT_NEAR (v, 0.0f, 0.01f);
}

TEST (EnvelopeFollower, SustainActsWhileTheFastEnvelopeTrails)
{
    // After a long loud stretch the level drops: the fast envelope falls below the slow one.
    const double fs = 48000.0;
    for (float sustain : { -1.0f, 0.5f })
    {
        TransientGainFollower g;
        g.prepare (fs, { 0.013, 0.0003, 0.03, 0.02, 0.4 });
        for (int i = 0; i < (int) fs; ++i)
            g.process (1.0f, 0.0f, sustain);
        float extreme = 0.0f;
        for (int i = 0; i < (int) (0.2 * fs); ++i)
        {
            const float v = g.process (0.01f, 0.0f, sustain);
            if (std::abs (v) > std::abs (extreme))
                extreme = v;
        }
        EXPECT_NEAR (extreme, std::clamp (12.0f * sustain * 0.8f, -9.0f, 9.0f), 0.05f) << sustain;
    }
}

TEST (EnvelopeFollower, FollowersRunSideBySideGiveEachOnesOwnResult)
{
    // Three followers with their own timings, amounts, levels and a restart on one: run together in
    // blocks of 1 to 150 samples, each must give exactly what it gives alone, sample by sample.
    const TransientGainFollower::Timing timings[3] = {
        { 0.013, 0.0003, 0.030, 0.020, 0.400 },
        { 0.003, 0.0003, 0.014, 0.020, 0.220 },
        { 0.0, 0.0008, 0.007, 0.005, 0.120 }
    };
    const float attack[3] { 0.9f, -0.4f, 0.2f }, sustain[3] { -0.7f, 0.5f, 1.0f };
    const size_t n = 12000;
    std::vector<float> levels[3];
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> noise (0.2f, 1.0f);
    for (size_t k = 0; k < 3; ++k)
        for (size_t i = 0; i < n; ++i)
            levels[k].push_back ((float) std::exp (-(double) (i % (900 + 700 * k)) / (80.0 + 200.0 * k)) * noise (rng) + 1e-7f);

    TransientGainFollower alone[3], together[3];
    std::vector<float> expected[3], got[3];
    for (size_t k = 0; k < 3; ++k)
    {
        alone[k].prepare (48000.0, timings[k]);
        together[k].prepare (48000.0, timings[k]);
        if (k == 1)
        {
            alone[k].restart();
            together[k].restart();
        }
        for (size_t i = 0; i < n; ++i)
            expected[k].push_back (alone[k].process (levels[k][i], attack[k], sustain[k]));
        got[k] = levels[k];
    }
    TransientGainFollower* const followers[3] { &together[0], &together[1], &together[2] };
    for (size_t start = 0, len = 1; start < n; start += len, len = len % 150 + 1)
    {
        const int count = (int) std::min (len, n - start);
        float* const blocks[3] { got[0].data() + start, got[1].data() + start, got[2].data() + start };
        TransientGainFollower::processBlocks (followers, blocks, count, attack, sustain);
    }
    for (size_t k = 0; k < 3; ++k)
    {
        for (size_t i = 0; i < n; ++i)
            ASSERT_EQ (got[k][i], expected[k][i]) << "follower " << k << " sample " << i;
        EXPECT_EQ (together[k].getFastEnvelope(), alone[k].getFastEnvelope()) << k;
        EXPECT_EQ (together[k].getSlowEnvelope(), alone[k].getSlowEnvelope()) << k;
    }
}
