#include "engine/TruePeakDetector.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

using namespace kaldra;

namespace
{
constexpr double pi = 3.14159265358979323846;

// The reference phases, from the formula in double: phase i of n sits at tau = (i + 0.5) / n after
// the sample 6 back; tap j weighs the sample j steps older than the newest with a Hann window
// spanning the 12 taps times the sinc of the distance, the taps scaled to sum to one.
std::vector<std::vector<double>> hannSincTaps (int phases)
{
    std::vector<std::vector<double>> taps ((size_t) phases, std::vector<double> (12));
    for (int i = 0; i < phases; ++i)
    {
        const double tau = (i + 0.5) / phases;
        double sum = 0.0;
        for (int j = 0; j < 12; ++j)
        {
            const double distance = j + tau - 6.0;
            const double sinc = std::sin (pi * distance) / (pi * distance);
            const double hann = 0.5 - 0.5 * std::cos (2.0 * pi * (j + tau) / 12.0);
            taps[(size_t) i][(size_t) j] = hann * sinc;
            sum += hann * sinc;
        }
        for (auto& tap : taps[(size_t) i])
            tap /= sum;
    }
    return taps;
}
} // namespace

TEST (TruePeakDetector, ConstantSettlesToExactlyOne)
{
    TruePeakDetector d;
    float a = 0.0f, b = 0.0f;
    for (int i = 0; i < 12; ++i)
        d.process (1.0f, -1.0f, a, b);
    EXPECT_NEAR (a, 1.0f, 1e-6f);
    EXPECT_NEAR (b, 1.0f, 1e-6f);
    for (int i = 0; i < 40; ++i)
        d.process (1.0f, -1.0f, a, b);
    EXPECT_NEAR (a, 1.0f, 1e-6f);
}

TEST (TruePeakDetector, FindsPeaksBetweenSamples)
{
    // A sine at fs/4 with 45 degrees of phase: every sample is at 0.707 while the wave peaks at 1
    // halfway between samples. The detector can only see its own phase positions (i + 0.5) / n
    // between samples, so the best it can read is |sin| at the position nearest the crest.
    constexpr int phases = TruePeakDetector::numPhases;
    TruePeakDetector d;
    float a = 0.0f, b = 0.0f, peakA = 0.0f, peakB = 0.0f;
    for (int i = 0; i < 400; ++i)
    {
        const float x = (float) std::sin (pi * 0.5 * i + pi * 0.25);
        d.process (x, 0.5f * x, a, b);
        if (i > 24)
        {
            peakA = std::max (peakA, a);
            peakB = std::max (peakB, b);
        }
    }
    double best = 0.0;
    for (int i = 0; i < phases; ++i)
        best = std::max (best, std::abs (std::sin (pi * 0.5 * (i + 0.5) / phases + pi * 0.25)));
    EXPECT_NEAR (peakA, best, 0.03);
    EXPECT_NEAR (peakB, 0.5 * best, 0.015);
    EXPECT_GT (peakA, 0.9f); // well above the 0.707 sample peak
}

TEST (TruePeakDetector, CentreLiesAboutSixSamplesBack)
{
    TruePeakDetector d;
    int peakAt = -1;
    float peak = 0.0f, a, b;
    for (int i = 0; i < 24; ++i)
    {
        d.process (i == 0 ? 1.0f : 0.0f, 0.0f, a, b);
        if (a > peak)
        {
            peak = a;
            peakAt = i;
        }
        EXPECT_EQ (b, 0.0f);
    }
    EXPECT_TRUE (peakAt == 5 || peakAt == 6) << peakAt;
}

TEST (TruePeakDetector, ReadingIsTheWindowedSincInterpolationAtEachPhase)
{
    // Phase i of n sits at (i + 0.5) / n between the samples 6 and 5 steps back. Its reading is the
    // 12-tap Hann-windowed sinc interpolation there, with the taps scaled to sum to one; the
    // estimate is the largest magnitude over the phases. Evaluated here in double, straight from
    // the formula.
    constexpr int phases = TruePeakDetector::numPhases;
    const auto taps = hannSincTaps (phases);

    TruePeakDetector d;
    juce::Random rng (phases);
    std::vector<float> left, right;
    double worst = 0.0;
    for (int n = 0; n < 600; ++n)
    {
        left.push_back (rng.nextFloat() * 2.0f - 1.0f);
        right.push_back (n % 50 < 25 ? 0.25f * (rng.nextFloat() - 0.5f) : 0.0f);
        float a = 0.0f, b = 0.0f;
        d.process (left.back(), right.back(), a, b);
        const std::vector<float>* inputs[2] = { &left, &right };
        const float readings[2] = { a, b };
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto& x = *inputs[ch];
            double expected = 0.0;
            for (int i = 0; i < phases; ++i)
            {
                // Tap j weighs the sample j steps older than the newest; the history starts silent.
                double y = 0.0;
                for (int j = 0; j < 12; ++j)
                    if (n - j >= 0)
                        y += taps[(size_t) i][(size_t) j] * (double) x[(size_t) (n - j)];
                expected = std::max (expected, std::abs (y));
            }
            worst = std::max (worst, std::abs ((double) readings[ch] - expected));
        }
    }
    EXPECT_LT (worst, 2e-6);
}

TEST (TruePeakDetector, PushedSamplesCountAsHistory)
{
    // Samples only pushed must leave the same history as samples estimated, so the first reading
    // after a run of pushes is the one a detector that estimated all along gives.
    constexpr int phases = TruePeakDetector::numPhases;
    TruePeakDetector pushed, estimated;
    juce::Random rng (phases);
    float a = 0.0f, b = 0.0f, c = 0.0f, d = 0.0f;
    for (int i = 0; i < 100; ++i)
    {
        const float x = rng.nextFloat() * 2.0f - 1.0f, y = 0.5f * (rng.nextFloat() - 0.5f);
        if (i < 60 || i % 2 == 1)
            pushed.push (x, y);
        else
            pushed.processRefined (x, y, a, b);
        estimated.processRefined (x, y, c, d);
    }
    const float x = 0.9f, y = -0.7f;
    pushed.processRefined (x, y, a, b);
    estimated.processRefined (x, y, c, d);
    EXPECT_EQ (a, c);
    EXPECT_EQ (b, d);
    pushed.process (x, y, a, b);
    estimated.process (x, y, c, d);
    EXPECT_EQ (a, c);
    EXPECT_EQ (b, d);
}

TEST (TruePeakDetector, RefinedReadingIsTheParabolaThroughTheLargestPoint)
{
    // The refined reading, worked out in double from the definition: the points are the sample 6
    // back at 0, phase i at (i + 0.5) / 4 and the sample 5 back at 1; the first largest magnitude
    // wins, and a phase that wins is lifted to the vertex of the parabola through it and its two
    // neighbours (the vertex kept between them, the lift at most half the reading). The signals
    // put the winner at the samples, at every phase and near ties: noise, tones at and near fs / 4
    // and fs / 2, a square and silence.
    constexpr int phases = TruePeakDetector::numPhases;
    const auto taps = hannSincTaps (phases);
    int lifts = 0; // readings the parabola raised, so the fixture reaches the lift
    auto refined = [&] (const std::vector<float>& x, int n) {
        auto at = [&] (int k) { return k >= 0 ? (double) x[(size_t) k] : 0.0; };
        double value[phases + 2], position[phases + 2];
        value[0] = at (n - 6);
        position[0] = 0.0;
        value[phases + 1] = at (n - 5);
        position[phases + 1] = 1.0;
        for (int i = 0; i < phases; ++i)
        {
            value[i + 1] = 0.0;
            for (int j = 0; j < 12; ++j)
                value[i + 1] += taps[(size_t) i][(size_t) j] * at (n - j);
            position[i + 1] = (i + 0.5) / phases;
        }
        int best = 0;
        for (int k = 1; k < phases + 2; ++k)
            if (std::abs (value[k]) > std::abs (value[best]))
                best = k;
        const double largest = std::abs (value[best]);
        if (best == 0 || best == phases + 1)
            return largest;
        const double sign = value[best] < 0.0 ? -1.0 : 1.0;
        const double x0 = position[best - 1], x1 = position[best], x2 = position[best + 1];
        const double y0 = sign * value[best - 1], y1 = largest, y2 = sign * value[best + 1];
        const double m1 = (y1 - y0) / (x1 - x0), a = ((y2 - y1) / (x2 - x1) - m1) / (x2 - x0);
        if (! (a < 0.0))
            return largest;
        const double xv = std::clamp (0.5 * (x0 + x1) - m1 / (2.0 * a), x0, x2);
        const double vertex = std::min (y0 + m1 * (xv - x0) + a * (xv - x0) * (xv - x1), 1.5 * largest);
        lifts += vertex > largest ? 1 : 0;
        return std::max (largest, vertex);
    };

    struct Case
    {
        const char* name;
        std::function<float (int, juce::Random&)> signal;
    };
    const Case cases[] = {
        { "noise", [] (int, juce::Random& r) { return r.nextFloat() * 2.0f - 1.0f; } },
        { "fs/4", [] (int i, juce::Random&) { return (float) std::sin (pi * 0.5 * i + 0.3); } },
        { "0.23 fs", [] (int i, juce::Random&) { return (float) (0.8 * std::sin (2.0 * pi * 0.23 * i)); } },
        { "0.47 fs", [] (int i, juce::Random&) { return (float) (0.6 * std::sin (2.0 * pi * 0.47 * i + 1.0)); } },
        { "low tone", [] (int i, juce::Random&) { return (float) (0.9 * std::sin (2.0 * pi * 0.004 * i)); } },
        { "square", [] (int i, juce::Random&) { return i % 16 < 8 ? 0.5f : -0.5f; } },
        { "silence", [] (int, juce::Random&) { return 0.0f; } },
    };
    for (const auto& c : cases)
    {
        TruePeakDetector d;
        juce::Random rng (11);
        std::vector<float> left, right;
        double worst = 0.0;
        for (int n = 0; n < 3000; ++n)
        {
            left.push_back (c.signal (n, rng));
            right.push_back (-0.5f * c.signal (n + 3, rng));
            float a = 0.0f, b = 0.0f;
            d.processRefined (left.back(), right.back(), a, b);
            const double expected[2] = { refined (left, n), refined (right, n) };
            const float readings[2] = { a, b };
            for (int ch = 0; ch < 2; ++ch)
                worst = std::max (worst, std::abs ((double) readings[ch] - expected[ch]));
        }
        EXPECT_LT (worst, 1e-5) << c.name;
    }
    EXPECT_GT (lifts, 3000) << "lifted readings";
}

TEST (TruePeakDetector, ReadingsThatCannotPassTheLevelMayStayPlain)
{
    // Given a level, a refined reading above it must be exactly the full one, and any reading
    // given instead must stay at or below the level, so a caller comparing with it cannot tell.
    // Noise swelling from silence to well above the level, with tones near fs / 4 between samples.
    for (float level : { 0.3f, 0.891f })
    {
        TruePeakDetector withLevel, full;
        juce::Random rng (5);
        int above = 0, below = 0;
        for (int i = 0; i < 8000; ++i)
        {
            const float swell = (float) i / 8000.0f;
            const float l = 1.2f * swell * (rng.nextFloat() * 2.0f - 1.0f);
            const float r = swell * (float) std::sin (pi * 0.5 * i + 0.7);
            float a = 0.0f, b = 0.0f, c = 0.0f, d = 0.0f;
            withLevel.processRefined (l, r, a, b, level);
            full.processRefined (l, r, c, d);
            const float pairs[2][2] = { { a, c }, { b, d } };
            for (const auto& p : pairs)
            {
                if (p[1] > level)
                {
                    ++above;
                    ASSERT_EQ (p[0], p[1]) << level << " at " << i;
                }
                else
                {
                    ++below;
                    ASSERT_LE (p[0], level) << level << " at " << i;
                }
            }
        }
        EXPECT_GT (above, 1000) << level;
        EXPECT_GT (below, 1000) << level;
    }
}

TEST (TruePeakDetector, BlocksReadAsOneSampleAtATime)
{
    // The block form must give every reading, and leave the history, exactly as one call a sample
    // would, whatever the block sizes (blocks past 8 and past 64, ragged tails) and wherever the
    // level puts the switch between plain and refined readings, lane by lane. The signal runs
    // through silence, swelling noise, a tone between samples near fs / 4, one next to Nyquist,
    // clicks and values far below one, each channel its own.
    auto bits = [] (float v) {
        std::uint32_t u;
        std::memcpy (&u, &v, sizeof u);
        return u;
    };
    constexpr int length = 6000;
    std::vector<float> left (length), right (length);
    juce::Random rng (11);
    for (int i = 0; i < length; ++i)
    {
        const int part = i / 1000;
        const float noise = rng.nextFloat() * 2.0f - 1.0f;
        const float quarter = (float) std::sin (pi * 0.5 * i + 0.7);
        const float nyquist = (float) (0.95 * std::sin (2.0 * pi * 0.49 * i));
        const float swell = (float) (i % 1000) / 1000.0f;
        const float cases[6][2] = { { 0.0f, 0.0f },
                                    { 1.3f * swell * noise, swell * quarter },
                                    { quarter, -nyquist },
                                    { i % 97 == 0 ? 1.0f : 0.0f, i % 61 == 0 ? -0.9f : 0.05f * noise },
                                    { 1.0e-30f * noise, nyquist },
                                    { swell * nyquist, 0.9f * noise } };
        left[(size_t) i] = cases[part][0];
        right[(size_t) i] = cases[part][1];
    }
    for (bool baseline : { false, true })
        for (float level : { 0.0f, 0.891f, 0.3f, 10.0f })
            for (int blockSize : { 1, 5, 8, 37, 64, 100 })
            {
                TruePeakDetector block, single, plain;
                if (baseline)
                    block.useBaselineVectors();
                std::vector<float> a (length), b (length);
                for (int start = 0; start < length; start += blockSize)
                    block.processRefinedBlock (left.data() + start, right.data() + start, std::min (blockSize, length - start),
                                               a.data() + start, b.data() + start, level);
                int refinedAbove = 0, lifted = 0;
                for (int i = 0; i < length; ++i)
                {
                    float c = 0.0f, d = 0.0f, plainC = 0.0f, plainD = 0.0f;
                    single.processRefined (left[(size_t) i], right[(size_t) i], c, d, level);
                    ASSERT_EQ (bits (a[(size_t) i]), bits (c)) << baseline << " " << level << " " << blockSize << " at " << i;
                    ASSERT_EQ (bits (b[(size_t) i]), bits (d)) << baseline << " " << level << " " << blockSize << " at " << i;
                    plain.processRefined (left[(size_t) i], right[(size_t) i], plainC, plainD, 1.0e9f);
                    refinedAbove += (c > level) + (d > level);
                    lifted += (c > plainC) + (d > plainD);
                }
                // The history carries on: the next reading agrees too.
                float c = 0.0f, d = 0.0f, e = 0.0f, f = 0.0f;
                block.processRefined (0.4f, -0.4f, c, d, level);
                single.processRefined (0.4f, -0.4f, e, f, level);
                EXPECT_EQ (bits (c), bits (e));
                EXPECT_EQ (bits (d), bits (f));
                // Refinement lifts readings where it runs, and the level leaves it off elsewhere.
                if (level == 0.0f)
                {
                    EXPECT_GT (lifted, 1000);
                }
                else if (level == 10.0f)
                {
                    EXPECT_EQ (lifted, 0);
                }
                else
                {
                    EXPECT_GT (refinedAbove, 500) << level;
                    EXPECT_LT (refinedAbove, 2 * length - 500) << level;
                }
            }
}

TEST (TruePeakDetector, ResetSilencesHistory)
{
    TruePeakDetector d;
    float a, b;
    for (int i = 0; i < 20; ++i)
        d.process (0.8f, 0.8f, a, b);
    d.reset();
    d.process (0.0f, 0.0f, a, b);
    EXPECT_EQ (a, 0.0f);
    EXPECT_EQ (b, 0.0f);
}

//==============================================================================
namespace
{
double kaiserSincWeight (double distance, double half, double beta)
{
    auto i0 = [] (double v) {
        double sum = 1.0, term = 1.0;
        for (int k = 1; k < 40; ++k)
        {
            term *= (v / (2.0 * k)) * (v / (2.0 * k));
            sum += term;
        }
        return sum;
    };
    const double sinc = std::abs (distance) < 1e-12 ? 1.0 : std::sin (pi * distance) / (pi * distance);
    const double r = distance / half;
    return std::abs (r) >= 1.0 ? 0.0 : sinc * i0 (beta * std::sqrt (1.0 - r * r)) / i0 (beta);
}
} // namespace

TEST (LongTruePeakDetector, PhasesAreTheKaiserSincAtTheirPoint)
{
    // Phase k of n lies k / n after the sample 32 back; tap weights are a Kaiser (beta 4) windowed
    // sinc spanning the table, scaled to sum to one. The reading (vectorised on this machine) is at
    // least the plain double sum's largest phase and at most a parabola's lift above it.
    struct Case
    {
        int phases;
        int taps;
    };
    for (const auto& c : { Case { 8, 32 }, Case { 16, 64 } })
    {
        LongTruePeakDetector d;
        d.setOversampling (c.phases);
        std::vector<std::vector<double>> w ((size_t) c.phases, std::vector<double> (64, 0.0)); // [phase][age]
        for (int k = 0; k < c.phases; ++k)
        {
            double sum = 0.0;
            for (int age = 0; age < 64; ++age)
            {
                // The point lies 32 - k / n samples back; the table spans ages 32 - taps / 2 onwards.
                const double distance = age - 32.0 + (double) k / c.phases;
                const bool inTable = age >= 32 - c.taps / 2 && age < 32 + c.taps / 2;
                w[(size_t) k][(size_t) age] = inTable ? kaiserSincWeight (distance, c.taps / 2.0, 4.0) : 0.0;
                sum += w[(size_t) k][(size_t) age];
            }
            for (int age = 0; age < 64; ++age)
            {
                w[(size_t) k][(size_t) age] /= sum;
                ASSERT_NEAR (d.tap (c.phases, age, k), w[(size_t) k][(size_t) age], 1e-6) << c.phases << " " << age << " " << k;
            }
        }

        juce::Random rng (c.phases);
        std::vector<float> left, right;
        double worstBelow = 0.0, worstAbove = 0.0;
        for (int n = 0; n < 800; ++n)
        {
            // Band-limited material well below Nyquist, where no margin applies: a sum of tones.
            const double t = n;
            left.push_back ((float) (0.5 * std::sin (0.3 * t) + 0.3 * std::sin (1.1 * t + 0.4)));
            right.push_back ((float) (0.6 * std::sin (0.7 * t + 1.0) + 0.002 * (rng.nextFloat() - 0.5f)));
            float a = 0.0f, b = 0.0f;
            d.process (left.back(), right.back(), a, b);
            if (n < 100)
                continue;
            const std::vector<float>* inputs[2] = { &left, &right };
            const float readings[2] = { a, b };
            for (int ch = 0; ch < 2; ++ch)
            {
                const auto& x = *inputs[ch];
                double plain = std::abs ((double) x[(size_t) (n - 31)]);
                for (int k = 0; k < c.phases; ++k)
                {
                    double y = 0.0;
                    for (int age = 0; age < 64; ++age)
                        y += w[(size_t) k][(size_t) age] * (double) x[(size_t) (n - age)];
                    plain = std::max (plain, std::abs (y));
                }
                worstBelow = std::max (worstBelow, plain - (double) readings[ch]);
                worstAbove = std::max (worstAbove, (double) readings[ch] - plain);
            }
        }
        EXPECT_LT (worstBelow, 2e-6) << c.phases;
        EXPECT_LT (worstAbove, 2e-3) << c.phases;
    }
}

TEST (LongTruePeakDetector, MarginLeavesContentBelowNyquistAlone)
{
    // The 16x margin answers content next to Nyquist only: tones well below it read their analytic
    // amplitude (the crest lands between samples at these frequencies), while a tone at 0.49 fs,
    // which the phases alone under-read, is read at least at its amplitude and at most half again.
    struct Case
    {
        double cyclesPerSample;
        double amplitude;
        double lowDb;
        double highDb;
    };
    const Case cases[] = {
        { 1000.0 / 48000.0, 0.7, -0.01, 0.02 },
        { 0.11, 0.5, -0.01, 0.02 },
        { 0.3, 0.6, -0.01, 0.1 },
        { 0.49, 0.6, 0.0, 3.6 },
    };
    for (const auto& c : cases)
    {
        LongTruePeakDetector d;
        d.setOversampling (16);
        float a = 0.0f, b = 0.0f, largest = 0.0f;
        for (int i = 0; i < 4000; ++i)
        {
            const float x = (float) (c.amplitude * std::sin (2.0 * pi * c.cyclesPerSample * i + 0.3));
            d.process (x, -x, a, b);
            if (i > 200)
                largest = std::max (largest, std::max (a, b));
        }
        const double db = 20.0 * std::log10 ((double) largest / c.amplitude);
        EXPECT_GE (db, c.lowDb) << c.cyclesPerSample;
        EXPECT_LE (db, c.highDb) << c.cyclesPerSample;
    }
}

TEST (LongTruePeakDetector, BaselineVectorsReadAsTheWideOnes)
{
    // Where the processor has AVX2 the readings come from the wide path; the baseline one must give
    // the same readings but for rounding, margin included, on noise, a tone next to Nyquist and clicks.
    for (int phases : { 8, 16 })
    {
        LongTruePeakDetector wide, baseline;
        wide.setOversampling (phases);
        baseline.setOversampling (phases);
        baseline.useBaselineVectors();
        juce::Random rng (phases);
        double worst = 0.0, largest = 0.0;
        for (int i = 0; i < 6000; ++i)
        {
            const float noise = rng.nextFloat() - 0.5f;
            const float tone = (float) (0.7 * std::sin (2.0 * pi * 0.485 * i));
            const float click = i % 300 == 0 ? 0.9f : 0.0f;
            const float l = i < 2000 ? noise : i < 4000 ? tone
                                                        : click,
                        r = i < 3000 ? -tone : 0.5f * noise;
            float a = 0.0f, b = 0.0f, c = 0.0f, d = 0.0f;
            wide.process (l, r, a, b);
            baseline.process (l, r, c, d);
            worst = std::max ({ worst, std::abs ((double) a - c), std::abs ((double) b - d) });
            largest = std::max ({ largest, (double) a, (double) b });
        }
        EXPECT_LT (worst, 1e-5) << phases;
        EXPECT_GT (largest, 0.5) << phases;
    }
}
