#include "ModulationFixture.h"
#include "engine/LowEndModule.h"
#include "ModuleTestSignals.h"
#include <gtest/gtest.h>

using kaldra::LowEndModule;
using namespace moduletest;

namespace
{
constexpr double fs = 48000.0;

// Cookbook low shelf, evaluated on its analogue prototype at the prewarped frequency.
double shelfMagnitude (double f, double f0, double q, double gainDb, double rate)
{
    const double a = std::pow (10.0, gainDb / 40.0);
    const std::complex<double> s (0.0, warped (f, f0, rate));
    const auto h = a * (s * s + std::sqrt (a) / q * s + a) / (a * s * s + std::sqrt (a) / q * s + 1.0);
    return std::abs (h);
}

// Second-order Butterworth magnitudes at the prewarped frequency.
double butterHigh (double f, double fc, double rate)
{
    const double w = warped (f, fc, rate);
    return w * w / std::sqrt (1.0 + w * w * w * w);
}
double butterLow (double f, double fc, double rate)
{
    const double w = warped (f, fc, rate);
    return 1.0 / std::sqrt (1.0 + w * w * w * w);
}

// A kick every half second: a 55 Hz sine starting at full level and decaying over 150 ms.
std::vector<float> kicks (double rate, int hits)
{
    const int period = (int) (0.5 * rate);
    std::vector<float> x ((size_t) (period * hits), 0.0f);
    for (int h = 0; h < hits; ++h)
        for (int i = 0; i < period; ++i)
        {
            const double t = i / rate;
            x[(size_t) (h * period + i)] = (float) (0.8 * std::sin (2.0 * pi * 55.0 * t) * std::exp (-t / 0.15));
        }
    return x;
}

std::vector<float> runLowEnd (const LowEndModule::Settings& s, const std::vector<float>& input, double rate = fs, int block = 64)
{
    LowEndModule le;
    le.prepare (rate, block);
    le.applySettings (s);
    auto l = input, r = input;
    runBlocks (le, l, r, block);
    return l;
}

double energyDb (const std::vector<float>& x, int start, int length)
{
    return toDb (rms (x, start, length));
}
} // namespace

TEST (LowEndModule, NeutralSettingsAreAnAllPass)
{
    for (double f : { 25.0, 80.0, 120.0, 200.0, 1000.0, 10000.0 })
    {
        const auto y = runLowEnd ({}, sine (f, fs, 48000, 0.5));
        EXPECT_NEAR (toDb (toneAmplitude (y, 24000, 24000, f, fs) / 0.5), 0.0, 0.01) << f;
    }
}

TEST (LowEndModule, SubShelfFollowsTheFiftyHertzLowShelf)
{
    struct Case
    {
        float subDb;
        double freq;
        double rate;
    };
    const Case cases[] = { { 6.0f, 20.0, 48000.0 }, { -6.0f, 20.0, 48000.0 }, { 3.0f, 25.0, 44100.0 }, { 6.0f, 25.0, 96000.0 }, { -4.5f, 20.0, 192000.0 } };
    for (const auto& c : cases)
    {
        LowEndModule::Settings s;
        s.subDb = c.subDb;
        const int n = (int) c.rate;
        const auto y = runLowEnd (s, sine (c.freq, c.rate, n, 0.5), c.rate, 512);
        EXPECT_NEAR (toDb (toneAmplitude (y, n / 2, n / 2, c.freq, c.rate) / 0.5), toDb (shelfMagnitude (c.freq, 50.0, 0.71, c.subDb, c.rate)), 0.03)
            << c.subDb << " dB at " << c.freq << " Hz, " << c.rate;
    }

    // After a change of rate the same module designs its shelf for the new rate.
    LowEndModule le;
    LowEndModule::Settings s;
    s.subDb = 6.0f;
    le.prepare (44100.0, 512);
    le.applySettings (s);
    le.prepare (96000.0, 512);
    le.applySettings (s);
    auto l = sine (20.0, 96000.0, 96000, 0.5), r = l;
    runBlocks (le, l, r, 512);
    EXPECT_NEAR (toDb (toneAmplitude (l, 48000, 48000, 20.0, 96000.0) / 0.5), toDb (shelfMagnitude (20.0, 50.0, 0.71, 6.0, 96000.0)), 0.03);
}

TEST (LowEndModule, HarmonicsAreTheRectifiedLowBandThroughTheBandPass)
{
    // |A sin| has a second harmonic of 4A / (3 pi) and a fourth of 4A / (15 pi); the low band
    // carries the tone at its LR4 low-pass gain, the band-pass keeps 0.5 to 2.5 x the crossover,
    // and the result is scaled by harmonics x 0.7.
    const double f = 60.0, crossover = 120.0, amp = 0.5;
    for (float harm : { 100.0f, 40.0f })
    {
        LowEndModule::Settings s;
        s.harmonics = harm;
        const auto y = runLowEnd (s, sine (f, fs, 96000, amp));
        const double band = amp * lr4LowMagnitude (f, crossover, fs);
        for (int k : { 2, 4 })
        {
            const double rectified = 4.0 * band / (pi * (k * k - 1));
            const double fk = k * f;
            const double expected = rectified * butterHigh (fk, 0.5 * crossover, fs) * butterLow (fk, 2.5 * crossover, fs) * harm * 0.01 * 0.7;
            EXPECT_NEAR (toDb (toneAmplitude (y, 48000, 48000, fk, fs)), toDb (expected), 0.1) << harm << " %, harmonic " << k;
        }
        // The tone itself is untouched (harmonics add, they do not replace).
        EXPECT_NEAR (toDb (toneAmplitude (y, 48000, 48000, f, fs) / amp), 0.0, 0.02);
    }
    const auto clean = runLowEnd ({}, sine (f, fs, 96000, amp));
    EXPECT_LT (toDb (toneAmplitude (clean, 48000, 48000, 2 * f, fs)), -120.0);
}

TEST (LowEndModule, PunchAndSustainShapeAKick)
{
    // Windows of each later hit: the attack (5 to 30 ms, while the fast envelope leads) and the
    // tail (150 to 480 ms, while it trails), in dB against the neutral module. Punch acts on the
    // attack only, sustain on the tail only, each in the direction of its sign.
    struct Case
    {
        float punch, sustain;
        double attackMin, attackMax, tailMin, tailMax;
    };
    const Case cases[] = {
        { 100.0f, 0.0f, 2.0, 9.0, -0.1, 0.1 },
        { -100.0f, 0.0f, -9.0, -2.0, -0.1, 0.1 },
        { 0.0f, -100.0f, -1.0, 0.0, -9.0, -3.0 },
        { 0.0f, 100.0f, 0.0, 1.0, 3.0, 9.0 },
    };
    const auto x = kicks (fs, 4);
    const auto neutral = runLowEnd ({}, x);
    const int period = (int) (0.5 * fs);
    const int attackStart = (int) (0.005 * fs), attackLength = (int) (0.025 * fs);
    const int tailStart = (int) (0.15 * fs), tailLength = (int) (0.33 * fs);
    auto windows = [&] (const std::vector<float>& y, int hit) {
        const int start = hit * period;
        return std::make_pair (energyDb (y, start + attackStart, attackLength) - energyDb (neutral, start + attackStart, attackLength),
                               energyDb (y, start + tailStart, tailLength) - energyDb (neutral, start + tailStart, tailLength));
    };
    for (const auto& c : cases)
    {
        LowEndModule::Settings s;
        s.punch = c.punch;
        s.sustain = c.sustain;
        const auto y = runLowEnd (s, x);
        for (int hit = 1; hit < 4; ++hit)
        {
            const auto [attack, tail] = windows (y, hit);
            const auto label = ::testing::Message() << c.punch << "/" << c.sustain << " hit " << hit << ": attack " << attack << " tail " << tail;
            EXPECT_GE (attack, c.attackMin) << label;
            EXPECT_LE (attack, c.attackMax) << label;
            EXPECT_GE (tail, c.tailMin) << label;
            EXPECT_LE (tail, c.tailMax) << label;
        }
    }

    // Below the clamp the gain in dB is proportional to the amount: half the punch, about half the lift.
    LowEndModule::Settings full, half;
    full.punch = 100.0f;
    half.punch = 50.0f;
    const auto a = windows (runLowEnd (full, x), 2).first, b = windows (runLowEnd (half, x), 2).first;
    EXPECT_NEAR (b / a, 0.5, 0.1);
}

TEST (LowEndModule, PublishedGainReachesButNeverExceedsNineDecibels)
{
    LowEndModule le;
    le.prepare (fs, 32);
    LowEndModule::Settings s;
    s.punch = 100.0f;
    s.sustain = -100.0f;
    le.applySettings (s);
    auto l = kicks (fs, 3), r = l;
    float largest = 0.0f;
    for (size_t offset = 0; offset < l.size(); offset += 32)
    {
        le.process (l.data() + offset, r.data() + offset, 32);
        largest = juce::jmax (largest, le.gainDb.exchange (0.0f));
    }
    EXPECT_LE (largest, 9.0f);
    EXPECT_GT (largest, 8.5f);
}

TEST (LowEndModule, SteadyToneShapingDiesAway)
{
    // On a steady tone the fast envelope's lead over the slow one tends to 0, so punch fades out.
    // Sustain keeps a small residue: when a cycle's sampled peak falls short of the held one, the
    // fast envelope's hold runs out and it dips about 1 dB below the slow one.
    struct Case
    {
        double freq;
        float punch, sustain, limitDb;
    };
    const Case cases[] = { { 45.0, 100.0f, 0.0f, 0.05f }, { 90.0, 100.0f, 0.0f, 0.05f }, { 45.0, 0.0f, 100.0f, 1.0f }, { 90.0, 0.0f, 100.0f, 1.0f } };
    for (const auto& c : cases)
    {
        LowEndModule::Settings s;
        s.punch = c.punch;
        s.sustain = c.sustain;
        LowEndModule le;
        le.prepare (fs, 256);
        le.applySettings (s);
        std::vector<float> published, y;
        for (int second = 0; second < 6; ++second)
        {
            auto l = sine (c.freq, fs, 48000, 0.5, 2.0 * pi * c.freq * second), r = l;
            le.gainDb.exchange (0.0f);
            runBlocks (le, l, r, 256);
            published.push_back (le.gainDb.load());
            y = l;
        }
        const auto label = ::testing::Message() << c.freq << " Hz, punch " << c.punch << ", sustain " << c.sustain;
        if (c.punch > 0.0f)
        {
            EXPECT_LT (published[5], published[1]) << label;
        }
        EXPECT_LT (published[5], c.limitDb) << label;
        EXPECT_NEAR (toDb (toneAmplitude (y, 0, 48000, c.freq, fs) / 0.5), 0.0, c.limitDb) << label;
    }
}

TEST (LowEndModule, UnprocessedChannelKeepsItsLowBandPlain)
{
    // "Side" choice: the first buffer (mid) is only split and re-summed.
    LowEndModule::Settings s;
    s.punch = 100.0f;
    s.sustain = -60.0f;
    s.subDb = 6.0f;
    s.harmonics = 100.0f;
    s.channel = 2;
    const auto x = kicks (fs, 2);
    LowEndModule le;
    le.prepare (fs, 128);
    le.applySettings (s);
    auto first = x, second = x;
    runBlocks (le, first, second, 128);

    kaldra::SvfSection lp[2], hp[2];
    const auto lpc = kaldra::designBiquad (kaldra::FilterType::highCut, fs, 120.0, 0.70710678, 0.0);
    const auto hpc = kaldra::designBiquad (kaldra::FilterType::lowCut, fs, 120.0, 0.70710678, 0.0);
    for (int k = 0; k < 2; ++k)
    {
        lp[k].setCoefficients (lpc);
        hp[k].setCoefficients (hpc);
    }
    for (size_t i = 0; i < x.size(); ++i)
    {
        const float low = lp[1].process (lp[0].process (x[i]));
        const float high = hp[1].process (hp[0].process (x[i]));
        ASSERT_EQ (first[i], high + low) << i;
    }
    // The processed side did change.
    EXPECT_GT (std::abs (energyDb (second, 0, 2000) - energyDb (first, 0, 2000)), 1.0);
}

TEST (LowEndModule, OnlyChangedInputsRedesign)
{
    LowEndModule le;
    le.prepare (fs, 512);
    LowEndModule::Settings s;
    le.applySettings (s);
    const int crossovers = le.getCrossoverDesignCount(), shelves = le.getShelfDesignCount();
    le.applySettings (s);
    EXPECT_EQ (le.getCrossoverDesignCount(), crossovers);
    EXPECT_EQ (le.getShelfDesignCount(), shelves);
    s.subDb = 2.0f;
    le.applySettings (s);
    EXPECT_EQ (le.getCrossoverDesignCount(), crossovers);
    EXPECT_EQ (le.getShelfDesignCount(), shelves + 1);
    s.freq = 90.0f;
    s.punch = 20.0f;
    le.applySettings (s);
    EXPECT_EQ (le.getCrossoverDesignCount(), crossovers + 1);
    EXPECT_EQ (le.getShelfDesignCount(), shelves + 1);
}

// A crossover and sub shelf that follow automation every 32 or 512 samples must not pump energy
// into the filters: the output stays within the input's peak times the loudest response among
// the settings visited, plus 6 dB. With the shaper and harmonics at rest the module is the linear
// high band plus the shelved low band; the responses come from the designed sections.
TEST (LowEndModule, RandomSettingsEveryBlockStayWithinTheLoudestResponse)
{
    auto grid = modulationtest::logGrid (10.0, 2000.0, 300);
    // Random settings, and the range's two ends in turn (the harder case for a direct form).
    for (bool alternate : { false, true })
        for (int block : { 32, 512 })
            for (int seed : { 1, 2, 3, 4 })
            {
                juce::Random rng (seed);
                auto in = modulationtest::randomChord (rng, fs, 25.0, 40.0, 0.1);
                const double inPeak = modulationtest::peakOf (in);

                LowEndModule le;
                le.prepare (fs, 512);
                auto out = in;
                double loudest = 0.0, outPeak = 0.0;
                for (size_t start = 0; start < in[0].size(); start += (size_t) block)
                {
                    LowEndModule::Settings s;
                    const bool odd = (start / (size_t) block) % 2 == 1;
                    s.freq = alternate ? (odd ? 60.0f : 250.0f) : 60.0f * std::pow (250.0f / 60.0f, rng.nextFloat());
                    s.subDb = alternate ? (odd ? 6.0f : -6.0f) : -6.0f + 12.0f * rng.nextFloat();
                    le.applySettings (s);
                    const auto lp = kaldra::designBiquad (kaldra::FilterType::highCut, fs, s.freq, 0.70710678, 0.0);
                    const auto hp = kaldra::designBiquad (kaldra::FilterType::lowCut, fs, s.freq, 0.70710678, 0.0);
                    const auto shelf = kaldra::designBiquad (kaldra::FilterType::lowShelf, fs, 50.0, 0.71, s.subDb);
                    for (double f : grid)
                    {
                        auto h = [&] (const kaldra::BiquadCoefficients& c) { return modulationtest::biquadResponse (c, f, fs); };
                        loudest = std::max (loudest, std::abs (h (hp) * h (hp) + h (lp) * h (lp) * h (shelf)));
                    }
                    const int n = (int) std::min ((size_t) block, in[0].size() - start);
                    le.process (out[0].data() + start, out[1].data() + start, n);
                    for (int i = 0; i < n; ++i)
                        outPeak = std::max ({ outPeak, (double) std::abs (out[0][start + (size_t) i]), (double) std::abs (out[1][start + (size_t) i]) });
                }
                std::printf ("[ figures  ] %s, blocks of %d, seed %d: %.2f dB over the loudest response\n", alternate ? "ends in turn" : "random",
                             block, seed, 20.0 * std::log10 (outPeak / (inPeak * loudest)));
                EXPECT_LE (outPeak, inPeak * loudest * 2.0) << (alternate ? "ends in turn" : "random") << ", blocks of " << block << ", seed " << seed;
            }
}
