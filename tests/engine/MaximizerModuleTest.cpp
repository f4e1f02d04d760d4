#include "engine/MaximizerModule.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace kaldra;
using namespace testsignals;

namespace
{
// Loud material of every kind the detectors handle differently, one after another: a club-like mix,
// full-band noise, a tone next to Nyquist and sparse clicks, all well over the ceiling.
Stereo hotSequence (double fs)
{
    const int part = (int) (fs * 0.15);
    Stereo all;
    const Stereo parts[] = { musicLike (part, fs, 2.5, 5), whiteNoise (part, 2.0, 17), sine (part, 0.47 * fs, fs, 1.6, 0.0, 2.0), silence (part) };
    for (const auto& p : parts)
    {
        all.left.insert (all.left.end(), p.left.begin(), p.left.end());
        all.right.insert (all.right.end(), p.right.begin(), p.right.end());
    }
    const size_t clicksFrom = all.size() - (size_t) part;
    for (size_t i = clicksFrom; i < all.size(); i += 301)
    {
        all.left[i] = 1.9f;
        all.right[i + 2 < all.size() ? i + 2 : i] = -1.7f;
    }
    return all;
}

// Blocks of the given sizes in turn, until the signal ends.
Stereo runInBlocks (MaximizerModule& m, const Stereo& in, const std::vector<int>& sizes)
{
    Stereo out = in;
    size_t start = 0;
    for (size_t k = 0; start < in.size(); ++k)
    {
        const int n = (int) std::min ((size_t) sizes[k % sizes.size()], in.size() - start);
        m.process (out.left.data() + start, out.right.data() + start, n, true);
        start += (size_t) n;
    }
    return out;
}

bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}
} // namespace

TEST (MaximizerBlocks, OutputIsTheSameToTheBitForEveryBlockSize)
{
    // The reference runs one sample per call, so no reading is ever shared between samples; every
    // other split (short, odd, one either side of the internal chunk, a whole host block, sizes
    // that change from call to call) must give exactly its output.
    const std::vector<std::vector<int>> splits = { { 3 }, { 31 }, { 64 }, { 65 }, { 511 }, { 1, 63, 64, 2, 130, 7 } };
    struct Case
    {
        double fs;
        int phases, mode;
        float link;
    };
    const Case cases[] = { { 48000.0, 4, 0, 1.0f }, { 48000.0, 8, 3, 1.0f }, { 48000.0, 16, 0, 1.0f }, { 44100.0, 16, 4, 0.5f }, { 96000.0, 16, 5, 1.0f }, { 44100.0, 8, 2, 0.0f } };
    for (const auto& c : cases)
    {
        const Stereo in = hotSequence (c.fs);
        MaximizerSettings s;
        s.mode = c.mode;
        s.truePeakPhases = c.phases;
        s.truePeak = true;
        s.link = c.link;
        s.releaseMs = 40.0f;
        s.ceilingGain = 0.891f;
        auto run = [&] (const std::vector<int>& sizes) {
            MaximizerModule m;
            m.prepare (c.fs, 512);
            m.setSettings (s);
            m.setSafetyClampEnabled (false);
            return runInBlocks (m, in, sizes);
        };
        const Stereo reference = run ({ 1 });

        // The limiter must be working hard, or equal outputs would prove nothing.
        double largestIn = 0.0, largestOut = 0.0;
        for (size_t i = 0; i < in.size(); ++i)
        {
            largestIn = std::max (largestIn, (double) std::abs (in.left[i]));
            largestOut = std::max (largestOut, (double) std::abs (reference.left[i]));
        }
        ASSERT_GT (largestIn, 1.5);
        ASSERT_LT (largestOut, 0.95) << c.phases << "x mode " << c.mode;

        for (const auto& sizes : splits)
        {
            const Stereo out = run (sizes);
            EXPECT_TRUE (sameBits (out.left, reference.left) && sameBits (out.right, reference.right))
                << c.fs << " Hz, " << c.phases << "x, mode " << c.mode << ", first block " << sizes[0];
        }
    }
}

TEST (LimiterEnvelope, LeavingOutTheStepsAtRestChangesNoOutput)
{
    // Two envelopes on the same targets, one leaving out each unity step while it says it rests:
    // reductions, a release long enough to settle in every stage, and new reductions after it,
    // including one a single step long.
    std::vector<float> targets;
    auto add = [&] (int count, float value) { targets.insert (targets.end(), (size_t) count, value); };
    for (int k = 0; k < 40; ++k)
        targets.push_back (0.5f + 0.01f * (float) (k % 7));
    add (4000, 1.0f);
    add (30, 0.3f);
    add (4000, 1.0f);
    add (1, 0.7f);
    add (4000, 1.0f);
    add (3, 0.9f);
    add (4000, 1.0f);

    struct Case
    {
        int window, capacity;
        bool secondStage;
    };
    for (const Case c : { Case { 2, 2, false }, Case { 7, 7, true }, Case { 7, 50, false }, Case { 96, 140, true } })
    {
        LimiterEnvelope skipping, stepping;
        for (auto* e : { &skipping, &stepping })
        {
            e->allocate (c.capacity);
            e->refill (c.window, c.capacity, 1.0f);
        }
        int left = 0, differing = 0;
        for (float t : targets)
        {
            float a;
            if (t == 1.0f && skipping.restsAtUnity (0.9f, 0.95f, 0.97f, c.secondStage))
            {
                a = skipping.restingOutput;
                ++left;
            }
            else
            {
                a = skipping.process (t, 0.9f, 0.95f, 0.97f, c.secondStage);
            }
            const float b = stepping.process (t, 0.9f, 0.95f, 0.97f, c.secondStage);
            differing += std::memcmp (&a, &b, sizeof a) != 0 ? 1 : 0;
        }
        EXPECT_EQ (differing, 0) << "window " << c.window << ", capacity " << c.capacity;
        // Most of each release's tail was left out, and the last reduction had let go by the end.
        EXPECT_GT (left, 3 * 2000) << "window " << c.window << ", capacity " << c.capacity;
        EXPECT_EQ (stepping.process (1.0f, 0.9f, 0.95f, 0.97f, c.secondStage), 1.0f);
    }
}

TEST (LimiterVectors, WidestVectorsGiveTheSameBitsAsTheNarrowerOnes)
{
    // Where the processor has 512-bit vectors the long phases and the reach use them; lane by lane
    // they do what the 256-bit path does, so every reading must match to the bit, in pairs and
    // singly (odd block lengths), on noise, a tone next to Nyquist and clicks.
    const int n = 3000;
    std::vector<float> l ((size_t) n), r ((size_t) n);
    juce::Random rng (7);
    for (int i = 0; i < n; ++i)
    {
        const float noise = 2.0f * rng.nextFloat() - 1.0f;
        const float tone = (float) (0.9 * std::sin (2.0 * pi * 0.485 * i));
        l[(size_t) i] = i < 1000 ? noise : i < 2000 ? tone
                                                    : (i % 97 == 0 ? 1.5f : 0.0f);
        r[(size_t) i] = i < 1500 ? -tone : 0.5f * noise;
    }
    auto same = [] (const std::vector<float>& a, const std::vector<float>& b) { return sameBits (a, b); };
    const int blocks[] = { 1, 3, 64, 511 };
    // Both paths over the signal in calls of the given size: the widest's readings in a and b, the
    // narrower's in c and d.
    auto playBoth = [&] (auto& widest, auto& narrower, int block, std::vector<float>& a, std::vector<float>& b,
                         std::vector<float>& c, std::vector<float>& d) {
        for (auto* v : { &a, &b, &c, &d })
            v->assign ((size_t) n, 0.0f);
        for (int start = 0; start < n; start += block)
        {
            const int m = std::min (block, n - start);
            const size_t at = (size_t) start;
            widest.processBlock (l.data() + at, r.data() + at, m, a.data() + at, b.data() + at);
            narrower.processBlock (l.data() + at, r.data() + at, m, c.data() + at, d.data() + at);
        }
    };

    for (int block : blocks)
    {
        LongTruePeakDetector widest, narrower;
        narrower.useAtMost256BitVectors();
        std::vector<float> a, b, c, d;
        playBoth (widest, narrower, block, a, b, c, d);
        EXPECT_TRUE (same (a, c) && same (b, d)) << "phases, block " << block;
        EXPECT_GT (*std::max_element (a.begin(), a.end()), 0.8f);
    }

    // 224 and 208 samples ahead: the taps in whole blocks of 32, and with a half block left over.
    for (int ahead : { 224, 208 })
        for (int block : blocks)
        {
            HalfSampleReach widest, narrower;
            widest.prepare (LongTruePeakDetector::centreDelay + ahead);
            narrower.prepare (LongTruePeakDetector::centreDelay + ahead);
            narrower.useAtMost256BitVectors();
            std::vector<float> a, b, c, d;
            playBoth (widest, narrower, block, a, b, c, d);
            EXPECT_TRUE (same (a, c) && same (b, d)) << "reach " << ahead << ", block " << block;
            EXPECT_GT (*std::max_element (a.begin(), a.end()), 0.5f);
        }
}
