#include "engine/TransientsModule.h"
#include "ToneProbe.h"
#include <gtest/gtest.h>

using namespace kaldra;
using namespace toneprobe;

namespace
{
constexpr double fs = 48000.0;
constexpr int hitSpacing = 24000; // a hit every 500 ms

// A drum-like hit: a tone that starts at full level and decays with an 80 ms time constant.
std::vector<float> drumHits (double freqHz, int numHits)
{
    std::vector<float> x ((size_t) (hitSpacing * numHits), 0.0f);
    for (int h = 0; h < numHits; ++h)
        for (int i = 0; i < hitSpacing; ++i)
            x[(size_t) (h * hitSpacing + i)] = (float) (0.8 * std::exp (-i / (0.08 * fs)) * std::sin (2.0 * pi * freqHz * i / fs));
    return x;
}

struct Amounts
{
    float attack[3] {};
    float sustain[3] {};
};

std::vector<float> shape (const std::vector<float>& input, const Amounts& amounts, TransientsModule* out = nullptr,
                          int channel = 0, std::vector<float>* second = nullptr)
{
    TransientsModule m;
    m.prepare (fs, 256);
    m.setCrossover (150.0f, 4000.0f);
    for (int k = 0; k < 3; ++k)
        m.setBandAmounts (k, amounts.attack[k], amounts.sustain[k]);
    m.setChannelMode (channel);
    auto a = input;
    auto b = second != nullptr ? *second : input;
    runBlocks (a, b, 256, [&] (float* x, float* y, int n) { m.process (x, y, n); });
    if (second != nullptr)
        *second = b;
    if (out != nullptr)
        for (int k = 0; k < 3; ++k)
            out->bandGainDb[k].store (m.bandGainDb[k].load());
    return a;
}

// Level of the shaped hit against the unshaped one over [fromMs, toMs) after the onset of hit `hit`.
double ratioDb (const std::vector<float>& shaped, const std::vector<float>& plain, double fromMs, double toMs, int hit = 0)
{
    const int onset = hit * hitSpacing;
    const int from = onset + (int) (fromMs * 0.001 * fs);
    const int count = (int) ((toMs - fromMs) * 0.001 * fs);
    return toDb (rms (shaped, from, count) / rms (plain, from, count));
}

// What the crossover alone does: the sum of the three bands, an all-pass of the input.
std::vector<float> crossoverSum (const std::vector<float>& input)
{
    ThreeBandCrossover x;
    x.prepare (fs);
    x.setFrequencies (150.0f, 4000.0f);
    std::vector<float> out (input.size());
    for (size_t i = 0; i < input.size(); ++i)
    {
        float l, m, h;
        x.split (0, input[i], l, m, h);
        out[i] = l + m + h;
    }
    return out;
}
} // namespace

TEST (TransientsModule, AllAmountsZeroGiveTheCrossoverAllPass)
{
    const auto input = noise (48000, 0.5);
    const auto shaped = shape (input, Amounts {});
    const auto reference = crossoverSum (input);
    for (size_t i = 0; i < input.size(); ++i)
        ASSERT_NEAR (shaped[i], reference[i], 1e-6f) << i;
    EXPECT_NEAR (toDb (rms (shaped, 4800, 43200) / rms (input, 4800, 43200)), 0.0, 0.05); // flat in magnitude
}

TEST (TransientsModule, AttackAndSustainActOnADrumHitPerBand)
{
    // Windows after an onset: the attack phase (the slow envelope still catching up), and the tail.
    // The low band's hit rises later: a 60 Hz tone and the crossover's delay.
    struct Case
    {
        int band;
        double freqHz;
    };
    for (const Case c : { Case { 0, 60.0 }, Case { 1, 1000.0 }, Case { 2, 9000.0 } })
    {
        const auto hits = drumHits (c.freqHz, 3);
        const auto plain = shape (hits, Amounts {});

        Amounts attackUp;
        attackUp.attack[c.band] = 1.0f;
        TransientsModule published;
        const auto up = shape (hits, attackUp, &published);
        for (int hit = 0; hit < 3; ++hit)
        {
            const double early = ratioDb (up, plain, 2.0, 15.0, hit);
            EXPECT_GT (early, 4.0) << "attack +100 raises the start of the hit, band " << c.band << " hit " << hit;
            EXPECT_LE (early, 9.0) << c.band;
            EXPECT_NEAR (ratioDb (up, plain, 150.0, 450.0, hit), 0.0, 0.1) << "then back to 0 dB, band " << c.band;
        }
        EXPECT_GT (published.bandGainDb[c.band].load(), 6.0f) << c.band;
        EXPECT_LE (published.bandGainDb[c.band].load(), 9.0f) << c.band;

        Amounts attackDown;
        attackDown.attack[c.band] = -1.0f;
        EXPECT_LT (ratioDb (shape (hits, attackDown), plain, 2.0, 15.0), -4.0) << c.band;

        Amounts sustainDown;
        sustainDown.sustain[c.band] = -1.0f;
        TransientsModule publishedDown;
        const auto down = shape (hits, sustainDown, &publishedDown);
        EXPECT_NEAR (ratioDb (down, plain, 2.0, 15.0), 0.0, 0.3) << "sustain leaves the first attack alone, band " << c.band;
        for (int hit = 0; hit < 3; ++hit)
        {
            const double tail = ratioDb (down, plain, 250.0, 450.0, hit);
            EXPECT_LT (tail, -6.0) << "sustain -100 shortens the tail, band " << c.band;
            EXPECT_GE (tail, -9.0) << c.band;
        }
        EXPECT_GE (publishedDown.bandGainDb[c.band].load(), -9.0f) << c.band;
        EXPECT_LT (publishedDown.bandGainDb[c.band].load(), -6.0f) << c.band;

        Amounts sustainUp;
        sustainUp.sustain[c.band] = 1.0f;
        EXPECT_GT (ratioDb (shape (hits, sustainUp), plain, 250.0, 450.0), 6.0) << c.band;

        // The other bands' controls leave a hit in this band (nearly) alone.
        Amounts others;
        for (int k = 0; k < 3; ++k)
            if (k != c.band)
                others.attack[k] = others.sustain[k] = 1.0f;
        const auto otherShaped = shape (hits, others);
        EXPECT_NEAR (ratioDb (otherShaped, plain, 2.0, 15.0), 0.0, 0.75) << c.band; // crossover leakage only
        EXPECT_NEAR (ratioDb (otherShaped, plain, 250.0, 450.0), 0.0, 0.5) << c.band;
    }
}

TEST (TransientsModule, GainIsLimitedToNineDecibels)
{
    // 20 log10 (F / U) is clamped to 12 dB and scaled by 0.8 (9.6), then limited to 9 dB; a full-scale
    // attack or sustain setting reaches the limit on these hits and never passes it.
    for (double f : { 60.0, 1000.0, 9000.0 })
    {
        const int band = f < 100 ? 0 : (f < 5000 ? 1 : 2);
        const auto hits = drumHits (f, 2);
        Amounts up, down;
        up.attack[band] = 1.0f;
        down.sustain[band] = -1.0f;
        TransientsModule pubUp, pubDown;
        shape (hits, up, &pubUp);
        shape (hits, down, &pubDown);
        EXPECT_LE (pubUp.bandGainDb[band].load(), 9.0f) << f;
        EXPECT_GT (pubUp.bandGainDb[band].load(), 8.9f) << f;
        EXPECT_GE (pubDown.bandGainDb[band].load(), -9.0f) << f;
        EXPECT_LT (pubDown.bandGainDb[band].load(), -8.9f) << f;
    }
}

TEST (TransientsModule, SideOnlyDetectsAndShapesOnlyTheSide)
{
    Amounts a;
    for (int k = 0; k < 3; ++k)
        a.attack[k] = 1.0f;
    const auto quiet = noise (72000, 0.01);
    auto side = drumHits (60.0, 3);
    const auto sideIn = side;
    const auto firstOut = shape (quiet, a, nullptr, 2, &side);

    // The first channel only passes the crossover.
    const auto reference = crossoverSum (quiet);
    for (size_t i = 0; i < quiet.size(); ++i)
        ASSERT_NEAR (firstOut[i], reference[i], 1e-7f) << i;
    // The side's hits are shaped.
    EXPECT_GT (ratioDb (side, crossoverSum (sideIn), 2.0, 15.0), 4.0);
}
