/*
 * Drives a lookahead limiter with signals far above its ceiling and checks the peaks, delay,
 * channel link, release, glides and metering of its output. Settings are built in one helper, a
 * small holder prepares a module with them, and a runner feeds whole signals through it in blocks.
 * The module keeps its delay line and gain between runs, so tests on transitions call the runner
 * several times on one module and look at how the next output continues. True peaks are read by
 * libebur128, apart from the limiter's own detector. Many tests turn the final clamp off so that
 * the gain path has to hold the ceiling alone.
 */
#include "engine/MaximizerModule.h"
#include "TestSignals.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <iostream>
#include <memory>

using namespace kaldra;
using namespace testsignals;

namespace
{
// Independent BS.1770-4 true-peak reading.
double ebuTruePeak (const Stereo& s, double fs)
{
    // The custom deleter is needed because ebur128_destroy takes a pointer to the state pointer;
    // the lambda hands it the address of its own parameter.
    std::unique_ptr<ebur128_state, void (*) (ebur128_state*)> st (ebur128_init (2, (unsigned long) fs, EBUR128_MODE_TRUE_PEAK),
                                                                  [] (ebur128_state* p) { ebur128_destroy (&p); });
    std::vector<float> interleaved (s.size() * 2);
    for (size_t i = 0; i < s.size(); ++i)
    {
        interleaved[2 * i] = s.left[i];
        interleaved[2 * i + 1] = s.right[i];
    }
    // The length is counted in frames, so it is the number of stereo pairs and not the size of the
    // interleaved vector.
    ebur128_add_frames_float (st.get(), interleaved.data(), s.size());
    // libebur128 gives each channel's true peak as a linear amplitude, so callers convert it to
    // decibels before comparing with a ceiling in dB.
    double a = 0.0, b = 0.0;
    ebur128_true_peak (st.get(), 0, &a);
    ebur128_true_peak (st.get(), 1, &b);
    return std::max (a, b);
}

double samplePeak (const Stereo& s)
{
    double p = 0.0;
    for (size_t i = 0; i < s.size(); ++i)
        p = std::max (p, (double) std::max (std::abs (s.left[i]), std::abs (s.right[i])));
    return p;
}

struct NamedSignal
{
    std::string name;
    Stereo signal;
};

// Hot material, well above the ceiling, chosen to provoke inter-sample overs.
std::vector<NamedSignal> hostileSignals (double fs)
{
    const int n = (int) (fs * 0.5);
    std::vector<NamedSignal> v;
    v.push_back ({ "music", musicLike (n, fs, 2.5, 3) });
    v.push_back ({ "full-band noise", whiteNoise (n, 2.5, 11) });
    v.push_back ({ "square 1 kHz", square (n, 1000.0, fs, 2.0) });
    v.push_back ({ "square 3.1 kHz", square (n, 3123.0, fs, 1.5) });
    v.push_back ({ "tone 0.45 fs", sine (n, 0.45 * fs, fs, 2.0, 0.3, 1.0) });
    v.push_back ({ "tone 0.47 fs", sine (n, 0.47 * fs, fs, 1.6, 0.0, 2.0) });
    // At a quarter of the sample rate with this phase, each sample sits at 0.707 of the amplitude,
    // so the crests between samples are 3 dB higher than what a sample detector sees.
    v.push_back ({ "tone fs/4 at 45 degrees", sine (n, 0.25 * fs, fs, 1.8, pi * 0.25, 0.0) });
    return v;
}

MaximizerSettings limiterSettings (int mode, int phases, bool truePeak, float ceilingDb, float releaseMs = 100.0f, float link = 1.0f)
{
    MaximizerSettings s;
    s.mode = mode;
    s.truePeakPhases = phases;
    s.truePeak = truePeak;
    // The tests speak of the ceiling in decibels while the module takes a linear gain: -1 dB
    // becomes about 0.891 and -6 dB about 0.501.
    s.ceilingGain = std::pow (10.0f, ceilingDb / 20.0f);
    s.releaseMs = releaseMs;
    s.link = link;
    return s;
}

Stereo runLimiter (MaximizerModule& m, const Stereo& in, bool on = true, int block = 512)
{
    // The output has the same length as the input but lags by the latency, so the last part of the
    // input stays in the delay line and comes out at the start of the next run on the same module.
    return runBlocks (in, block, [&] (float* a, float* b, int k) { m.process (a, b, k, on); });
}

struct Prepared
{
    std::unique_ptr<MaximizerModule> m = std::make_unique<MaximizerModule>();
    Prepared (double fs, const MaximizerSettings& s, bool clamp = true)
    {
        // Blocks passed to process later stay within these 512 samples. Passing false for the
        // clamp exposes any sample that the gain path itself lets through.
        m->prepare (fs, 512);
        m->setSettings (s);
        m->setSafetyClampEnabled (clamp);
    }
};

// Indexed by the mode number, and used only to label messages.
const char* const modeNames[6] = { "Clean", "Punch", "Loud", "Transparent", "Smooth", "Aggressive" };
} // namespace

TEST (TestSignalsCheck, SixteenTimesPeakReadsAKnownCrest)
{
    // A sine whose crests fall between samples: the reading must be its amplitude, not the sample peak.
    const double fs = 48000.0;
    // With phase 0.7 at a quarter of the rate, the samples reach only 0.8 x cos 0.7 = 0.612, so a
    // reading near 0.8 must come from interpolation.
    for (double f : { 0.25 * fs, 0.31 * fs, 1000.0 })
    {
        const auto s = sine (4096, f, fs, 0.8, 0.7);
        EXPECT_NEAR (oversampledPeak16 (s.left, 64), 0.8, 0.8 * 0.002) << f;
    }
}

//==============================================================================
class MaximizerTruePeakCeiling : public testing::TestWithParam<std::tuple<int, int>>
{
};

TEST_P (MaximizerTruePeakCeiling, HoldsOnHostileSignals)
{
    const int phases = std::get<0> (GetParam());
    const int mode = std::get<1> (GetParam());
    for (double fs : { 44100.0, 48000.0 })
    {
        for (float ceilingDb : { -1.0f, -0.1f })
        {
            for (const auto& sig : hostileSignals (fs))
            {
                // A fresh module for each signal keeps the gain and delayed audio of one signal
                // out of the next measurement.
                Prepared p (fs, limiterSettings (mode, phases, true, ceilingDb));
                const auto out = runLimiter (*p.m, sig.signal);
                // The overshoot is a difference in decibels, so positive values mean the output
                // passed the ceiling. Interpolated peaks get 0.1 dB of room.
                const double overEbu = toDb (ebuTruePeak (out, fs)) - ceilingDb;
                EXPECT_LE (overEbu, 0.1) << sig.name << ", " << modeNames[mode] << ", " << phases << "x, " << fs << " Hz, ceiling " << ceilingDb;
                // The samples themselves get only rounding room, since the clamp is enabled in
                // this test.
                EXPECT_LE (samplePeak (out), std::pow (10.0, ceilingDb / 20.0) * (1.0 + 1e-6)) << sig.name;
                // The second reading is printed for information and not asserted; limiting it to
                // one ceiling halves that output.
                if (ceilingDb == -1.0f)
                {
                    const double over16 = toDb (std::max (oversampledPeak16 (out.left), oversampledPeak16 (out.right))) - ceilingDb;
                    std::cout << "[ overshoot ] " << modeNames[mode] << " " << phases << "x " << fs << " Hz " << sig.name
                              << ": libebur128 " << overEbu << " dB, 16x sinc " << over16 << " dB\n";
                }
            }
        }
    }
}

// This gives 3 x 6 = 18 instances, and each one limits 7 signals at 2 rates and 2 ceilings, 28
// runs.
INSTANTIATE_TEST_SUITE_P (EveryModeAndQuality, MaximizerTruePeakCeiling,
                          testing::Combine (testing::Values (4, 8, 16), testing::Range (0, 6)));

//==============================================================================
TEST (MaximizerSampleCeiling, HoldsByTheLookaheadAloneWithTruePeakOff)
{
    // The final clamp is disabled: the gain path alone must keep every sample under the ceiling.
    for (double fs : { 44100.0, 48000.0, 96000.0 })
        for (int mode = 0; mode < 6; ++mode)
            for (float releaseMs : { 1.0f, 100.0f })
            {
                auto signals = hostileSignals (fs);
                // Three spikes on neighbouring samples, alternating between channels and of
                // different height, make their lookahead windows overlap. The gain for the 4.0
                // spike must not recover too early for the 3.5 spike two samples later.
                auto spike = silence ((int) fs / 4);
                spike.left[1000] = 4.0f;
                spike.right[1001] = -3.0f;
                spike.left[1002] = 3.5f;
                signals.push_back ({ "spikes", spike });
                for (const auto& sig : signals)
                {
                    // With true peak off, the detector only has to respect the samples, and the
                    // short 1 ms release tests that fast recovery does not lift the gain ahead of
                    // a following peak.
                    Prepared p (fs, limiterSettings (mode, 4, false, -1.0f, releaseMs), false);
                    const auto out = runLimiter (*p.m, sig.signal);
                    EXPECT_LE (samplePeak (out), std::pow (10.0, -1.0 / 20.0) * (1.0 + 1e-6))
                        << sig.name << ", " << modeNames[mode] << ", " << fs << " Hz, release " << releaseMs;
                }
            }
}

TEST (MaximizerSampleCeiling, SingleSpikeLeavesAtTheCeilingAfterALinearRamp)
{
    // Clean at 48 kHz: W = 96 samples, D = 319. A spike of 2.0 over a 0.1 bed, true peak off.
    const double fs = 48000.0;
    const float ceiling = std::pow (10.0f, -1.0f / 20.0f);
    Prepared p (fs, limiterSettings (0, 4, false, -1.0f));
    // The formula below is written for these exact sizes, so the test stops at once if the
    // geometry differs.
    ASSERT_EQ (p.m->getWindowSamples(), 96);
    ASSERT_EQ (p.m->getLatencySamples(), 319);
    Stereo in = silence (4000);
    // The 0.1 bed lies far below the ceiling, so it needs no reduction of its own and its output
    // level shows the gain directly.
    for (auto* ch : { &in.left, &in.right })
        std::fill (ch->begin(), ch->end(), 0.1f);
    const int k = 1500;
    in.left[k] = in.right[k] = 2.0f;
    const auto out = runLimiter (*p.m, in);
    const int D = 319, W = 96;
    // The spike needs a gain of 0.891 / 2 = 0.446, and it leaves D samples after it went in, at
    // index 1819.
    const float g = ceiling / 2.0f;
    EXPECT_NEAR (out.left[(size_t) (k + D)], ceiling, 1e-6f);
    for (int j = 1; j < W; ++j)
    {
        // The moving average of a step: the gain falls linearly over the W samples before the spike.
        const float expected = 0.1f * ((float) (W - j) * g + (float) j) / (float) W;
        // Halfway, at j = 48, the gain is (0.446 + 1) / 2 = 0.723, so the bed comes out at 0.0723.
        ASSERT_NEAR (out.left[(size_t) (k + D - j)], expected, 1e-5f) << j;
    }
    // A full window before the spike the gain must still be 1, so the ramp takes exactly W steps.
    EXPECT_NEAR (out.left[(size_t) (k + D - W)], 0.1f, 1e-6f);
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_LE (out.left[i], ceiling * (1.0f + 1e-6f));
}

//==============================================================================
TEST (MaximizerGeometry, WindowsAndLatencyPerRateAndMode)
{
    struct Case
    {
        double fs;
        int mode;
        int window;
        int extra;
        int latency;
    };
    // In every row, window plus extra delay plus 31 equals the latency: 96 + 192 + 31 and 34 + 254
    // + 31 both give 319. Modes with a shorter window are padded, so a mode change does not alter
    // the latency. The 1 kHz rows show small windows: modes 0 and 5 both end at 4 samples there.
    const Case cases[] = {
        { 48000.0, 0, 96, 192, 319 },
        { 48000.0, 1, 96, 192, 319 },
        { 48000.0, 2, 96, 192, 319 },
        { 48000.0, 3, 288, 0, 319 },
        { 48000.0, 4, 192, 96, 319 },
        { 48000.0, 5, 34, 254, 319 },
        { 44100.0, 0, 88, 177, 296 },
        { 44100.0, 3, 265, 0, 296 },
        { 44100.0, 5, 31, 234, 296 },
        { 1000.0, 0, 4, 4, 39 },
        { 1000.0, 3, 6, 2, 39 },
        { 1000.0, 5, 4, 4, 39 },
        { 192000.0, 3, 1152, 0, 1183 },
        { 192000.0, 5, 134, 1018, 1183 },
    };
    for (const auto& c : cases)
    {
        MaximizerModule m;
        m.prepare (c.fs, 256);
        // The mode has to be set before the window and extra delay are read, since both depend on
        // it.
        m.setSettings (limiterSettings (c.mode, 4, true, -1.0f));
        EXPECT_EQ (m.getWindowSamples(), c.window) << c.fs << " mode " << c.mode;
        EXPECT_EQ (m.getExtraDelaySamples(), c.extra) << c.fs << " mode " << c.mode;
        EXPECT_EQ (m.getLatencySamples(), c.latency) << c.fs << " mode " << c.mode;
    }
}

TEST (MaximizerGeometry, QuietAudioIsDelayedByExactlyTheLatencyInEveryMode)
{
    for (int mode = 0; mode < 6; ++mode)
        for (bool on : { true, false })
        {
            Prepared p (48000.0, limiterSettings (mode, 8, true, -1.0f));
            const auto in = musicLike (6000, 48000.0, 0.3, 5);
            // Blocks of 300 differ from the prepared 512, so the delay must not depend on the
            // block size.
            const auto out = runLimiter (*p.m, in, on, 300);
            const int D = p.m->getLatencySamples();
            ASSERT_EQ (D, 319);
            for (size_t i = 0; i < in.size(); ++i)
            {
                // The delay line starts silent, so the first 319 outputs are zero. After that the
                // match is exact: with no reduction the gain is exactly 1, and switching the
                // limiter off keeps the same delay.
                const float expected = (int) i >= D ? in.left[i - (size_t) D] : 0.0f;
                ASSERT_EQ (out.left[i], expected) << modeNames[mode] << " at " << i;
            }
        }
}

TEST (MaximizerSwitch, OffPassesTheDelayedInputUnclampedOnceReleased)
{
    Prepared p (48000.0, limiterSettings (0, 4, true, -1.0f, 10.0f));
    // Limit hard first, then switch off: after the release the output is the plain delayed input.
    runLimiter (*p.m, sine (24000, 200.0, 48000.0, 3.0), true);
    const auto in = sine (48000, 200.0, 48000.0, 3.0);
    const auto out = runLimiter (*p.m, in, false);
    const int D = p.m->getLatencySamples();
    // The first half second is skipped, which is 50 times the 10 ms release, so nothing of the
    // earlier reduction is left to measure.
    for (size_t i = 24000; i < in.size(); ++i)
        ASSERT_NEAR (out.left[i], in.left[i - (size_t) D], 1e-5f) << i;
    // The clamp is enabled in this module, so a peak close to 3.0 shows that the off state
    // bypasses it as well.
    EXPECT_GT (samplePeak (out), 2.9);
}

TEST (MaximizerTruePeakSwitch, OffIgnoresInterSampleOversOnCatchesThem)
{
    // fs/4 at 45 degrees: samples at 0.707 x amplitude, crests at the amplitude. Samples stay under the
    // ceiling while the reconstructed wave goes 2.5 dB over it.
    const double fs = 48000.0;
    const float ceilingDb = -1.0f;
    const float ceiling = std::pow (10.0f, ceilingDb / 20.0f);
    // The amplitude is 0.891 x 0.95 / 0.707 = 1.197. The samples therefore reach 95 % of the
    // ceiling, while the crests lie 20 log10 (1.197 / 0.891) = 2.6 dB above it.
    const auto in = sine (24000, fs / 4.0, fs, ceiling * 0.95 / 0.70710678, pi * 0.25);
    // These two checks confirm the signal itself before the limiter is judged: samples under the
    // ceiling, reconstructed wave over it.
    ASSERT_LT (samplePeak (in), ceiling);
    ASSERT_GT (toDb (ebuTruePeak (in, fs)) - ceilingDb, 2.0);

    Prepared off (fs, limiterSettings (0, 4, false, ceilingDb));
    const auto outOff = runLimiter (*off.m, in);
    const int D = off.m->getLatencySamples();
    // Exact equality again means that the gain never left 1, although the wave between the samples
    // is too high.
    for (size_t i = (size_t) D; i < in.size(); ++i)
        ASSERT_EQ (outOff.left[i], in.left[i - (size_t) D]);

    Prepared on (fs, limiterSettings (0, 4, true, ceilingDb));
    const auto outOn = runLimiter (*on.m, in);
    EXPECT_LE (toDb (ebuTruePeak (outOn, fs)) - ceilingDb, 0.1);
    EXPECT_GT (on.m->gainReductionDb.load(), 2.0f);
}

//==============================================================================
TEST (MaximizerLink, LinkAmountSetsTheQuietChannelsGain)
{
    // Left 2.0 and right 0.5 (DC) against a 0 dB ceiling: the left gain is 0.5 and the right one
    // g^(1 - link) x 0.5^link with its own g = 1.
    struct Case
    {
        float link;
        float leftOut;
        float rightOut;
    };
    // The left channel always needs 0.5. With link 0.5 the right gain is 0.5^0.5 = 0.707 and the
    // output 0.354; full link gives 0.25 and no link leaves 0.5.
    const Case cases[] = { { 0.0f, 1.0f, 0.5f }, { 1.0f, 1.0f, 0.25f }, { 0.5f, 1.0f, 0.5f * std::sqrt (0.5f) }, { 0.25f, 1.0f, 0.5f * std::pow (0.5f, 0.25f) } };
    for (const auto& c : cases)
    {
        Prepared p (48000.0, limiterSettings (0, 4, false, 0.0f, 100.0f, c.link));
        Stereo in = silence (4000);
        std::fill (in.left.begin(), in.left.end(), 2.0f);
        std::fill (in.right.begin(), in.right.end(), 0.5f);
        const auto out = runLimiter (*p.m, in);
        // The last sample is read because 4000 samples are well past the 319 of latency, so the
        // gain has settled.
        EXPECT_NEAR (out.left.back(), c.leftOut, 1e-5f) << c.link;
        EXPECT_NEAR (out.right.back(), c.rightOut, 1e-5f) << c.link;
    }
}

//==============================================================================
TEST (MaximizerRelease, GainRecoversAtTheModesReleaseTime)
{
    // After 6 dB of reduction the bed drops away; the gain deficit (1 - gain) then decays with the
    // release stage's time constant (the slower second stage where the mode has one).
    struct Case
    {
        // tau is the expected time constant in seconds, which need not equal the release setting,
        // and from is the time at which the measurement starts.
        int mode;
        float releaseMs;
        double tau;
        double from;
    };
    // Modes 0 and 1 use the release time as it is, while mode 5 expects 40 ms for 100 ms. Modes 3
    // and 4 start measuring late, at 0.8 s and 1.5 s, so that their faster first stage has died
    // away.
    const Case cases[] = {
        { 0, 100.0f, 0.1, 0.05 },
        { 0, 20.0f, 0.02, 0.02 },
        { 1, 250.0f, 0.25, 0.05 },
        { 5, 100.0f, 0.04, 0.02 },
        { 3, 100.0f, 0.6, 0.8 },
        { 4, 100.0f, 2.4, 1.5 },
        { 4, 40.0f, 1.8, 1.5 },
    };
    const double fs = 48000.0;
    for (const auto& c : cases)
    {
        Prepared p (fs, limiterSettings (c.mode, 4, false, 0.0f, c.releaseMs));
        // The 2000 extra samples cover the latency, so the later reading stays inside the buffer.
        // For the first case it falls at 9600 + 319 + 7200 = 17119 of 18800 samples.
        const int loud = 9600, quiet = (int) ((c.from + c.tau) * fs) + 2000;
        Stereo in = silence (loud + quiet);
        for (int i = 0; i < loud + quiet; ++i)
            in.left[(size_t) i] = in.right[(size_t) i] = i < loud ? 2.0f : 0.01f;
        const auto out = runLimiter (*p.m, in);
        const int D = p.m->getLatencySamples();
        auto deficit = [&] (double t) {
            // Time zero is the moment the first quiet sample leaves the limiter, which is one
            // latency after it went in.
            const size_t i = (size_t) (loud + D + (int) (t * fs));
            // The quiet bed is 0.01, so dividing the output by it gives the gain.
            return 1.0 - out.left[i] / 0.01;
        };
        // Over one time constant an exponential shrinks to 1/e, about 0.368, whatever its starting
        // value, so the test needs no knowledge of the deficit at the first point.
        const double ratio = deficit (c.from + c.tau) / deficit (c.from);
        EXPECT_NEAR (ratio, std::exp (-1.0), 0.02) << modeNames[c.mode] << " release " << c.releaseMs;
    }
}

TEST (MaximizerRelease, ReleaseChangeKeepsTheEnvelopeAndModeChangeRefillsWithTheCurrentGain)
{
    // A 2.0 bed held at 6 dB of reduction against a 0 dB ceiling, clamp off: a release change must not
    // disturb the gain, and a mode change must refill with the reduced gain: a refill with unity would
    // let the bed already inside the delay line out at 2.0.
    const double fs = 48000.0;
    Stereo dc = silence (4096);
    std::fill (dc.left.begin(), dc.left.end(), 2.0f);
    std::fill (dc.right.begin(), dc.right.end(), 2.0f);
    for (int newMode = 0; newMode < 6; ++newMode)
    {
        Prepared p (fs, limiterSettings (0, 4, false, 0.0f, 100.0f), false);
        // This run fills the delay line and settles the gain at 0.5; its output is not needed.
        runLimiter (*p.m, dc);
        p.m->setSettings (limiterSettings (0, 4, false, 0.0f, 500.0f));
        const auto out = runLimiter (*p.m, dc);
        // The check begins at index 0, since the delay line already holds the 2.0 bed and any
        // disturbance would show from the first sample.
        for (size_t i = 0; i < dc.size(); ++i)
            ASSERT_NEAR (out.left[i], 1.0f, 1e-5f) << i;

        p.m->setSettings (limiterSettings (newMode, 4, false, 0.0f, 500.0f));
        const auto after = runLimiter (*p.m, dc);
        for (size_t i = 0; i < dc.size(); ++i)
        {
            // The bound is 1.06 x 0.5 = 0.53 with a little room. A drop below it would mean that
            // the refill used too low a gain.
            ASSERT_LE (after.left[i], 1.0f + 1e-6f) << modeNames[newMode] << " at " << i;
            // Pre-clip modes bend the new bed (2.0 -> 1.06 at the least, Aggressive), held at gain 0.5 until released.
            ASSERT_GE (after.left[i], 0.52f) << modeNames[newMode] << " at " << i;
        }
    }
}

//==============================================================================
namespace
{
// Largest sample-to-sample change of a signal.
double largestStep (const std::vector<float>& x, size_t from, size_t to)
{
    double step = 0.0;
    // The first sample has no predecessor, so the search starts at index 1 at the earliest.
    for (size_t i = std::max<size_t> (from, 1); i < to; ++i)
        step = std::max (step, (double) std::abs (x[i] - x[i - 1]));
    return step;
}
} // namespace

TEST (MaximizerClicks, CeilingDropAndSwitchOnGlideOverTheWindow)
{
    // On a DC bed the output is the gain itself: a step would be a click; the gain path must instead
    // ramp over the mode's window, so no step exceeds the total change divided by W.
    const double fs = 48000.0;
    Stereo dc = silence (6000);
    std::fill (dc.left.begin(), dc.left.end(), 2.0f);
    std::fill (dc.right.begin(), dc.right.end(), 2.0f);
    for (int mode : { 0, 3, 5 })
    {
        {
            Prepared p (fs, limiterSettings (mode, 4, false, -1.0f));
            auto first = runLimiter (*p.m, dc);
            p.m->setSettings (limiterSettings (mode, 4, false, -6.0f));
            auto second = runLimiter (*p.m, dc);
            // This serves only as a flag: it is nonzero for modes 0 and 3 and zero for mode 5.
            const double change = std::pow (10.0, -1.0 / 20.0) * (mode == 0 || mode == 3 ? 1.0 : 0.0);
            if (change > 0.0) // pre-clip modes bend the bed differently per ceiling; only check the pure ones
            {
                // The bed of 2.0 drops from 0.891 to 0.501, a total of 0.390. Spread over 96
                // samples, that allows about 0.0041 per sample, plus 5 % of room.
                const double total = 2.0 * (std::pow (10.0, -1.0 / 20.0) - std::pow (10.0, -6.0 / 20.0)) / 2.0;
                EXPECT_LE (largestStep (second.left, 0, second.size()), total / p.m->getWindowSamples() * 1.05) << modeNames[mode];
                EXPECT_NEAR (second.left.back(), std::pow (10.0, -6.0 / 20.0), 1e-5);
            }
            juce::ignoreUnused (first);
        }
        {
            Prepared p (fs, limiterSettings (mode, 4, false, -1.0f));
            auto bypassed = runLimiter (*p.m, dc, false);
            auto limited = runLimiter (*p.m, dc, true);
            // Joining both outputs brings the border between the two runs into the measurement,
            // where a sudden switch would show as a step.
            std::vector<float> joined (bypassed.left);
            joined.insert (joined.end(), limited.left.begin(), limited.left.end());
            if (mode == 0 || mode == 3)
            {
                // The first 1000 samples are skipped because the bed's arrival after the latency
                // is itself a jump from 0 to 2.0.
                EXPECT_LE (largestStep (joined, 1000, joined.size()), (2.0 - std::pow (10.0, -1.0 / 20.0)) / p.m->getWindowSamples() * 1.05)
                    << modeNames[mode];
            }
            EXPECT_LE (limited.left.back(), std::pow (10.0, -1.0 / 20.0) * (1.0 + 1e-6));
        }
    }
}

TEST (MaximizerClicks, ModeChangesMidStreamKeepTheCeilingWithoutTheClamp)
{
    const double fs = 48000.0;
    const auto music = musicLike (24000, fs, 2.5, 9);
    for (int from = 0; from < 6; ++from)
        for (int to = 0; to < 6; ++to)
        {
            if (from == to)
                continue;
            // The 5 ms release lets the gain rise quickly between peaks, so the switches meet a
            // moving gain, and without the clamp any sample that slips through is seen.
            Prepared p (fs, limiterSettings (from, 4, false, -1.0f, 5.0f), false);
            double peak = 0.0;
            for (size_t start = 0; start < music.size(); start += 256)
            {
                // Switch back and forth every 1280 samples, at varied points of the material.
                p.m->setSettings (limiterSettings (((start / 256) / 5) % 2 == 0 ? from : to, 4, false, -1.0f, 5.0f));
                const int k = (int) std::min ((size_t) 256, music.size() - start);
                // process works in place, so each block is copied to leave the music intact for
                // the next pair of modes. The last block has 192 samples.
                std::vector<float> a (music.left.begin() + (long) start, music.left.begin() + (long) start + k);
                std::vector<float> b (music.right.begin() + (long) start, music.right.begin() + (long) start + k);
                p.m->process (a.data(), b.data(), k, true);
                for (int i = 0; i < k; ++i)
                    peak = std::max (peak, (double) std::max (std::abs (a[(size_t) i]), std::abs (b[(size_t) i])));
            }
            EXPECT_LE (peak, std::pow (10.0, -1.0 / 20.0) * (1.0 + 1e-5)) << modeNames[from] << " -> " << modeNames[to];
        }
}

//==============================================================================
TEST (MaximizerDisplay, GainReductionIsRaisedAndTaken)
{
    Prepared p (48000.0, limiterSettings (0, 4, false, 0.0f));
    Stereo dc = silence (4000);
    std::fill (dc.left.begin(), dc.left.end(), 2.0f);
    std::fill (dc.right.begin(), dc.right.end(), 1.0f);
    runLimiter (*p.m, dc);
    // The exchange reads the value and clears it in one step, as a display would take it. A peak
    // of 2.0 against a ceiling of 1.0 needs 6.02 dB.
    EXPECT_NEAR (p.m->gainReductionDb.exchange (0.0f), 20.0 * std::log10 (2.0), 1e-3);
    // A quieter block does not lower a value nobody took yet, and a take clears it.
    auto quiet = silence (512);
    std::fill (quiet.left.begin(), quiet.left.end(), 0.5f);
    // The stored 10 dB lies above the 6.02 dB that can still be active while the old bed leaves
    // the delay line, so only a write that lowers the value could change it.
    p.m->gainReductionDb.store (10.0f);
    runLimiter (*p.m, quiet);
    EXPECT_EQ (p.m->gainReductionDb.exchange (0.0f), 10.0f);
    // Preparing again must also clear the meter, so that no reading from an earlier run is shown.
    p.m->prepare (48000.0, 512);
    EXPECT_EQ (p.m->gainReductionDb.load(), 0.0f);
}
