#include "ModulationFixture.h"
#include "engine/TapeModule.h"
#include "ToneProbe.h"
#include <gtest/gtest.h>

using namespace kaldra;
using namespace toneprobe;

namespace
{
struct Settings
{
    float drive = 30.0f;
    int speed = 1;
    float bump = 40.0f, high = 40.0f, mix = 100.0f;
    int channel = 0;
};

void configure (TapeModule& t, double fs, const Settings& s, int maxBlock = 512)
{
    t.prepare (fs, maxBlock);
    t.update (s.drive, s.speed, s.bump, s.high, s.mix);
    t.setChannelMode (s.channel);
}

struct Tone
{
    double fundamental;
    double second;
};

// Steady-state first and second harmonic of the tape's output for a sine in, relative to its amplitude.
Tone measureTone (double fs, const Settings& s, double freqHz, double amplitude)
{
    TapeModule t;
    configure (t, fs, s);
    const int n = (int) fs;
    auto a = sine (n, freqHz, fs, amplitude), b = a;
    runBlocks (a, b, 512, [&] (float* x, float* y, int k) { t.process (x, y, k, true); });
    const int from = n / 2;
    return { amplitudeAt (a, from, n / 2, freqHz, fs) / amplitude, amplitudeAt (a, from, n / 2, 2 * freqHz, fs) / amplitude };
}

// The saturation curve itself, straight from its definition, for a drive in percent.
double saturate (double x, double drivePercent)
{
    const double driveGain = std::pow (10.0, 0.16 * drivePercent / 20.0);
    const double bias = std::clamp (drivePercent * 0.01, 0.0, 1.0) * 0.12;
    const double h = x * driveGain * 0.25;
    const double tb = std::tanh (bias);
    return (std::tanh (h + bias) - tb) / (1.0 - tb * tb) * 4.0 / driveGain;
}

// Fourier coefficients of the curve driven by A sin: fundamental and second-harmonic magnitudes.
Tone curveHarmonics (double amplitude, double drivePercent)
{
    const int steps = 20000;
    double a1 = 0, b2 = 0, a2 = 0;
    for (int i = 0; i < steps; ++i)
    {
        const double th = 2.0 * pi * (i + 0.5) / steps;
        const double y = saturate (amplitude * std::sin (th), drivePercent);
        a1 += y * std::sin (th);
        a2 += y * std::sin (2 * th);
        b2 += y * std::cos (2 * th);
    }
    return { 2.0 * a1 / steps / amplitude, 2.0 * std::hypot (a2, b2) / steps / amplitude };
}

double cookbookLowPassDb (double fc, double q, double f, double fs)
{
    const double w0 = 2.0 * pi * fc / fs, alpha = std::sin (w0) / (2.0 * q), c = std::cos (w0);
    const std::complex<double> z1 = std::polar (1.0, -2.0 * pi * f / fs);
    const auto num = (1.0 - c) / 2.0 * (1.0 + 2.0 * z1 + z1 * z1);
    const auto den = (1.0 + alpha) - 2.0 * c * z1 + (1.0 - alpha) * z1 * z1;
    return 20.0 * std::log10 (std::abs (num / den));
}
} // namespace

TEST (TapeModule, SwitchedOffItIsAPureDelayAndSkipsTheOversampler)
{
    for (double fs : { 44100.0, 48000.0, 96000.0 })
    {
        TapeModule t;
        configure (t, fs, Settings {});
        const int latency = t.getLatencySamples();
        EXPECT_GT (latency, 0) << fs;
        // Different seeds per channel, so swapped or blended channels would fail the comparison.
        const auto a0 = noise (8192, 0.8, 1), b0 = noise (8192, 0.8, 2);
        auto a = a0, b = b0;
        runBlocks (a, b, 512, [&] (float* x, float* y, int n) { t.process (x, y, n, false); });
        EXPECT_TRUE (t.isIdle());
        for (int i = 0; i < 8192; ++i)
        {
            // Compared for exact equality: any filtering or rounding on the switched-off path
            // would show.
            ASSERT_EQ (a[(size_t) i], i < latency ? 0.0f : a0[(size_t) (i - latency)]) << fs << " at " << i;
            ASSERT_EQ (b[(size_t) i], i < latency ? 0.0f : b0[(size_t) (i - latency)]) << fs << " at " << i;
        }
        EXPECT_EQ (t.driveLevel.load(), 0.0f);
    }
}

TEST (TapeModule, StaticCurveOnTestTones)
{
    // No emphasis and no bump; at 200 Hz the 30 ips loss, the DC blocker and the oversampler are flat,
    // so the tone's harmonics are those of the saturation curve.
    struct Case
    {
        float drive;
        double amplitude;
    };
    const Case cases[] = {
        { 0.0f, 0.01 },
        { 0.0f, 0.5 },
        { 0.0f, 1.0 },
        { 50.0f, 0.01 },
        { 50.0f, 0.5 },
        { 50.0f, 1.0 },
        { 100.0f, 0.01 },
        { 100.0f, 0.5 },
        { 100.0f, 1.0 },
    };
    for (const auto& c : cases)
    {
        Settings s;
        s.drive = c.drive;
        s.speed = 2;
        s.bump = 0.0f;
        s.high = 0.0f;
        const auto measured = measureTone (48000.0, s, 200.0, c.amplitude);
        const auto expected = curveHarmonics (c.amplitude, c.drive);
        EXPECT_NEAR (toDb (measured.fundamental), toDb (expected.fundamental), 0.01) << "drive " << c.drive << " amp " << c.amplitude;
        EXPECT_NEAR (measured.second, expected.second, 0.02 * expected.second + 2e-5) << "drive " << c.drive << " amp " << c.amplitude;
    }
    // Small signals pass at unity whatever the drive; a bias only exists with drive, so drive 0 adds no even harmonic.
    EXPECT_NEAR (curveHarmonics (0.01, 100.0).fundamental, 1.0, 1e-3);
    EXPECT_LT (curveHarmonics (1.0, 0.0).second, 1e-9);
    EXPECT_GT (curveHarmonics (1.0, 100.0).second, 0.01);
}

TEST (TapeModule, SpeedSetsTheHeadBumpAndTheHighLoss)
{
    // Linear response (drive 0, tiny tone) against the bump bell and the loss low-pass at twice the rate.
    const double fs = 48000.0, fs2 = 2.0 * fs;
    struct Case
    {
        int speed;
        double bumpHz;
        double lossHz;
    };
    for (const Case c : { Case { 0, 42.0, 12500.0 }, Case { 1, 62.0, 19000.0 }, Case { 2, 105.0, 27000.0 } })
    {
        EXPECT_EQ (TapeModule::bumpCentreHz (c.speed), c.bumpHz);
        EXPECT_EQ (TapeModule::lossCornerHz (c.speed), c.lossHz);
        Settings s;
        s.drive = 0.0f;
        s.speed = c.speed;
        s.bump = 100.0f;
        s.high = 0.0f;
        for (double f : { 42.0, 62.0, 105.0, 1000.0, 8000.0, 12500.0 })
        {
            const double want = cookbookBellDb (c.bumpHz, 0.9, 3.0, f, fs2) + cookbookLowPassDb (c.lossHz, 0.6, f, fs2)
                              + toDb (1.0 / std::hypot (1.0, 6.0 / f)); // the 6 Hz DC blocker, one pole
            EXPECT_NEAR (toDb (measureTone (fs, s, f, 0.001).fundamental), want, 0.05) << "speed " << c.speed << " at " << f << " Hz";
        }
    }
}

TEST (TapeModule, HighsAreCompressedMoreThanLows)
{
    // With full high softening the saturation sees the highs 7 dB hotter, then the de-emphasis restores them.
    Settings s;
    s.drive = 100.0f;
    s.speed = 2;
    s.bump = 0.0f;
    s.high = 100.0f;
    auto compression = [&] (double f) {
        return toDb (measureTone (48000.0, s, f, 0.8).fundamental / measureTone (48000.0, s, f, 0.001).fundamental);
    };
    const double low = compression (200.0), high = compression (8000.0);
    EXPECT_LT (high, low - 1.0);
    EXPECT_LT (low, 0.0);
}

TEST (TapeModule, MixZeroGivesTheResampledInput)
{
    Settings s;
    s.drive = 100.0f;
    s.mix = 0.0f;
    for (double f : { 100.0, 1000.0, 5000.0 })
    {
        const auto t = measureTone (48000.0, s, f, 0.9);
        EXPECT_NEAR (toDb (t.fundamental), 0.0, 0.01) << f;
        EXPECT_LT (t.second, 1e-4) << f;
    }
}

TEST (TapeModule, OnlyFilterInputsTriggerARedesign)
{
    TapeModule t;
    t.prepare (48000.0, 256);
    t.update (30.0f, 1, 40.0f, 40.0f, 100.0f);
    const int afterFirst = t.getNumRedesigns();
    EXPECT_EQ (afterFirst, 1);
    t.update (80.0f, 1, 40.0f, 40.0f, 20.0f); // drive and mix only
    EXPECT_EQ (t.getNumRedesigns(), afterFirst);
    // Each call changes one input (speed, then bump, then high), so each must add exactly one
    // redesign.
    t.update (80.0f, 0, 40.0f, 40.0f, 20.0f);
    t.update (80.0f, 0, 41.0f, 40.0f, 20.0f);
    t.update (80.0f, 0, 41.0f, 39.0f, 20.0f);
    EXPECT_EQ (t.getNumRedesigns(), afterFirst + 3);
}

TEST (TapeModule, PublishesTheLevelEnteringTheSaturation)
{
    // At drive 100 % a full-scale tone enters the tanh at 0.25 x 10^(16/20) = 1.58.
    TapeModule t;
    Settings s;
    s.drive = 100.0f;
    s.high = 0.0f;
    configure (t, 48000.0, s);
    auto a = sine (24000, 200.0, 48000.0, 1.0), b = a;
    runBlocks (a, b, 512, [&] (float* x, float* y, int n) { t.process (x, y, n, true); });
    // exchange returns the held level and stores zero in one atomic step, which the next check
    // relies on.
    EXPECT_NEAR (t.driveLevel.exchange (0.0f), 0.25 * std::pow (10.0, 0.8), 0.01);
    EXPECT_EQ (t.driveLevel.load(), 0.0f);
}

TEST (TapeModule, SideOnlyLeavesTheMidAsThePlainDelay)
{
    TapeModule t;
    Settings s;
    s.drive = 100.0f;
    s.channel = 2;
    configure (t, 48000.0, s);
    const int latency = t.getLatencySamples();
    // Both buffers carry the same tone, taken directly as mid and side, so any difference
    // afterwards comes from the channel mode.
    const auto a0 = sine (24000, 300.0, 48000.0, 0.9), b0 = sine (24000, 300.0, 48000.0, 0.9);
    auto a = a0, b = b0;
    runBlocks (a, b, 512, [&] (float* x, float* y, int n) { t.process (x, y, n, true); });
    for (int i = latency; i < 24000; ++i)
        ASSERT_EQ (a[(size_t) i], a0[(size_t) (i - latency)]) << i;
    // 600 Hz is the second harmonic of 300 Hz, produced by the bias that comes with drive.
    EXPECT_GT (amplitudeAt (b, 12000, 12000, 600.0, 48000.0), 1e-3); // the side is saturated
}

// Speed, bump and high softening that follow automation every 32 or 512 samples must not pump
// energy into the filters: at a drive low enough for the curve to stay near unity, the output stays
// within the input's peak times the loudest filter response among the settings visited, plus 6 dB.
// The responses come from the designed sections at the doubled rate.
TEST (TapeModule, RandomSettingsEveryBlockStayWithinTheLoudestResponse)
{
    const double fs = 48000.0, work = 2.0 * fs;
    auto grid = modulationtest::logGrid (10.0, 2000.0, 300);
    // Random settings, and the range's two ends in turn.
    for (bool alternate : { false, true })
        for (int block : { 32, 512 })
            for (int seed : { 1, 2, 3, 4 })
            {
                juce::Random rng (seed);
                auto in = modulationtest::randomChord (rng, fs, 25.0, 800.0, 0.02);
                const double inPeak = modulationtest::peakOf (in);

                TapeModule t;
                Settings s;
                s.drive = 0.0f;
                configure (t, fs, s);
                auto out = in;
                double loudest = 0.0, outPeak = 0.0;
                // The oversampler's latency delays the output; the first blocks are its start.
                for (size_t start = 0; start < in[0].size(); start += (size_t) block)
                {
                    const bool odd = (start / (size_t) block) % 2 == 1;
                    const int speed = alternate ? (odd ? 0 : 2) : rng.nextInt (3);
                    const float bump = alternate ? (odd ? 100.0f : 0.0f) : 100.0f * rng.nextFloat();
                    const float high = alternate ? (odd ? 0.0f : 100.0f) : 100.0f * rng.nextFloat();
                    t.update (0.0f, speed, bump, high, 100.0f);
                    const BiquadCoefficients c[] = { designBiquad (highShelf, work, 3500.0, 0.6, 0.07 * high),
                                                     designBiquad (highShelf, work, 3500.0, 0.6, -0.07 * high),
                                                     designBiquad (bell, work, TapeModule::bumpCentreHz (speed), 0.9, 0.03 * bump),
                                                     designBiquad (highCut, work, std::min (TapeModule::lossCornerHz (speed), 0.49 * work), 0.6, 0.0) };
                    for (double f : grid)
                    {
                        std::complex<double> h = 1.0;
                        for (const auto& d : c)
                            h *= modulationtest::biquadResponse (d, f, work);
                        loudest = std::max (loudest, std::abs (h));
                    }
                    const int n = (int) std::min ((size_t) block, in[0].size() - start);
                    t.process (out[0].data() + start, out[1].data() + start, n, true);
                    for (int i = 0; i < n; ++i)
                        outPeak = std::max ({ outPeak, (double) std::abs (out[0][start + (size_t) i]), (double) std::abs (out[1][start + (size_t) i]) });
                }
                std::printf ("[ figures  ] %s, blocks of %d, seed %d: %.2f dB over the loudest response\n", alternate ? "ends in turn" : "random",
                             block, seed, 20.0 * std::log10 (outPeak / (inPeak * loudest)));
                EXPECT_LE (outPeak, inPeak * loudest * 2.0) << (alternate ? "ends in turn" : "random") << ", blocks of " << block << ", seed " << seed;
            }
}
