/*
 * Checks the exciter's switch, latency, band routing, saturation curves and dry paths by feeding
 * it tones and noise and measuring what comes back. A module is prepared, given its settings and
 * only then fed blocks, mostly through excite, and level reads one frequency from the settled half
 * of the result. Tests of an untouched path compare samples exactly, while spectral tests allow a
 * tolerance in decibels. Each case builds its own module, because filter and delay states would
 * otherwise carry over.
 */
#include "engine/ExciterModule.h"
#include "ModuleTestSignals.h"
#include <gtest/gtest.h>

using kaldra::ExciterModule;
using namespace moduletest;

namespace
{
constexpr double fs = 48000.0;

// Only the amounts are overwritten. Crossovers, modes, mix and channel keep their defaults, so a
// test sets just the fields its result depends on.
ExciterModule::Settings quiet()
{
    ExciterModule::Settings s;
    for (auto& a : s.amountPercent)
        a = 0.0f;
    return s;
}

// Runs a stereo tone through a prepared exciter, switch on, and returns the first channel.
std::vector<float> excite (ExciterModule& exc, const std::vector<float>& input, int blockSize = 512)
{
    // Both channels get a copy of the same tone, so the caller's input stays intact for a later
    // comparison.
    auto l = input, r = input;
    runBlocksSwitched (exc, l, r, blockSize, true);
    return l;
}

// The first half is skipped so that latency and filter start-up do not colour the reading. From
// 48000 samples, 24000 remain, which hold 40 whole periods of an 80 Hz tone.
double level (const std::vector<float>& y, double freq)
{
    const int n = (int) y.size();
    return toneAmplitude (y, n / 2, n / 2, freq, fs);
}
} // namespace

TEST (ExciterModule, OffIsAPureDelayOfItsLatency)
{
    ExciterModule exc;
    exc.prepare (fs, 512);
    // Full amounts make any leak of the saturated path into the switched-off output visible.
    auto s = quiet();
    for (auto& a : s.amountPercent)
        a = 100.0f;
    exc.applySettings (s);
    const int latency = exc.getLatencySamples();
    ASSERT_GT (latency, 0);

    juce::Random random (11);
    std::vector<float> in (10000);
    for (auto& v : in)
        v = random.nextFloat() * 2.0f - 1.0f;
    // The second channel is the first times -0.5. Scaling by a power of two is exact here, so the
    // comparison below can be exact and swapped channels would fail it.
    auto l = in, r = in;
    for (auto& v : r)
        v *= -0.5f;
    // Blocks of 300 do not divide 10000, so the run ends with a short block of 100 and the delay
    // has to carry over uneven edges.
    runBlocksSwitched (exc, l, r, 300, false);
    for (size_t i = 0; i < in.size(); ++i)
    {
        const float expected = i >= (size_t) latency ? in[i - (size_t) latency] : 0.0f;
        ASSERT_EQ (l[i], expected) << i;
        ASSERT_EQ (r[i], expected * -0.5f) << i;
    }
    EXPECT_TRUE (exc.getStage().isOversamplerIdle());
}

TEST (ExciterModule, ZeroAmountsAreFlatThroughTheWholeChainOfFilters)
{
    // Crossover all-pass, DC blocker (an 8 Hz first-order high-pass at the doubled rate) and the
    // oversampler: only the blocker's small low-frequency droop is expected.
    for (double f : { 100.0, 500.0, 2000.0, 8000.0, 15000.0 })
    {
        ExciterModule exc;
        exc.prepare (fs, 512);
        exc.applySettings (quiet());
        const auto y = excite (exc, sine (f, fs, 24000, 0.5));
        // Magnitude of a first-order high-pass at 8 Hz. At 100 Hz it is about -0.028 dB, more than
        // the 0.02 dB tolerance, so the droop has to be part of the expectation; at 500 Hz it is
        // only about -0.001 dB.
        const double blocker = f / std::sqrt (f * f + 8.0 * 8.0);
        EXPECT_NEAR (toDb (level (y, f) / 0.5), toDb (blocker), 0.02) << f;
    }
}

TEST (ExciterModule, HarmonicsAppearOnlyForTonesInTheDrivenBand)
{
    // Crossovers at 200 and 2500 Hz, each tone well inside one band; "Warm" is odd, so the third
    // harmonic is the one to watch.
    struct Case
    {
        int drivenBand;
        double tone;
        bool expectHarmonic;
    };
    const Case cases[] = {
        { 0, 80.0, true },
        { 1, 80.0, false },
        { 2, 80.0, false },
        { 1, 1000.0, true },
        { 0, 1000.0, false },
        { 2, 1000.0, false },
        { 2, 6000.0, true },
        { 1, 6000.0, false },
        { 0, 6000.0, false },
    };
    for (const auto& c : cases)
    {
        ExciterModule exc;
        exc.prepare (fs, 512);
        auto s = quiet();
        s.xover2 = 2500.0f;
        // One band is driven while all three use the same curve, so a harmonic can only come from
        // the driven band receiving the tone.
        s.amountPercent[c.drivenBand] = 100.0f;
        for (auto& m : s.mode)
            m = ExciterModule::warm;
        exc.applySettings (s);
        const auto y = excite (exc, sine (c.tone, fs, 48000, 0.3));
        const double fundamental = level (y, c.tone);
        const double third = 3.0 * c.tone < fs / 2 ? level (y, 3.0 * c.tone) : 0.0;
        // The tiny offset keeps the ratio above zero when no third harmonic is measured, so the
        // conversion to decibels stays finite.
        const double relativeDb = toDb (third / fundamental + 1.0e-12);
        if (c.expectHarmonic)
            EXPECT_GT (relativeDb, -40.0) << "band " << c.drivenBand << " tone " << c.tone;
        else
            EXPECT_LT (relativeDb, -70.0) << "band " << c.drivenBand << " tone " << c.tone;
    }
}

TEST (ExciterModule, ThirdHarmonicScalesWithDriveAsTheCurvePredicts)
{
    // For a small tone A, tanh(gA sin) has a third harmonic of (gA)^3 / 12; divided by the drive g
    // and blended by the amount a: a x g^2 x A^3 / 12, with g = 10^(0.12 x amount / 20).
    const double amp = 0.05;
    double previous = 0.0;
    for (float amount : { 25.0f, 50.0f, 75.0f, 100.0f })
    {
        ExciterModule exc;
        exc.prepare (fs, 512);
        auto s = quiet();
        s.amountPercent[1] = amount;
        s.mode[1] = ExciterModule::warm;
        exc.applySettings (s);
        const auto y = excite (exc, sine (1000.0, fs, 48000, amp));
        const double third = level (y, 3000.0);
        const double g = std::pow (10.0, 0.12 * amount / 20.0);
        // At amount 100, g is 3.98 and g squared 15.85, so the third harmonic is 15.85 x 0.000125
        // / 12, about 1.65e-4 or -75.6 dB. At amount 25 it is about 5.2e-6.
        const double expected = amount * 0.01 * g * g * amp * amp * amp / 12.0;
        EXPECT_NEAR (toDb (third), toDb (expected), 0.3) << amount;
        // The predicted steps are about 4.0, 3.0 and 2.7 times, well clear of 1.5. The first pass
        // compares with zero and only asks for some harmonic.
        EXPECT_GT (third, previous * 1.5) << amount;
        previous = third;
    }
}

TEST (ExciterModule, CurvesGiveTheirHarmonicSignatures)
{
    // Symmetric curves give odd harmonics only; "Tube" treats the negative half-wave harder and
    // adds even ones, and its DC offset is removed by the blocker.
    struct Case
    {
        int mode;
        bool even;
    };
    // Mode 7 is outside the named curves and must still behave as a symmetric one.
    const Case cases[] = { { ExciterModule::warm, false }, { ExciterModule::tube, true }, { ExciterModule::tape, false }, { ExciterModule::retro, false }, { 7, false } };
    for (const auto& c : cases)
    {
        ExciterModule exc;
        exc.prepare (fs, 512);
        auto s = quiet();
        s.amountPercent[1] = 100.0f;
        s.mode[1] = c.mode;
        exc.applySettings (s);
        const auto y = excite (exc, sine (1000.0, fs, 96000, 0.5));
        const double fundamental = level (y, 1000.0);
        const double second = level (y, 2000.0);
        if (c.even)
            EXPECT_GT (toDb (second / fundamental), -40.0) << c.mode;
        else
            EXPECT_LT (toDb (second / fundamental), -80.0) << c.mode;
        // The second half holds 1000 whole periods of the tone, so the tone and its harmonics
        // average out and what is left is the offset that got past the blocker.
        double mean = 0.0;
        for (size_t i = y.size() / 2; i < y.size(); ++i)
            mean += y[i];
        EXPECT_LT (std::abs (mean / (double) (y.size() / 2)), 1.0e-4) << c.mode;
    }
}

TEST (ExciterModule, CurveShapes)
{
    struct Case
    {
        int mode;
        float e;
        float expected;
    };
    // Tube scales negative input by 1.6 before tanh and divides by 1.6 after, which keeps the
    // slope at zero: -0.5 gives about -0.415 against +0.462 for +0.5. Retro is 1.5 x (e - e^3 /
    // 3), reaches 1 at e = 1 and must be held there, since the cubic alone would give -55 at e =
    // 5. Modes 7 and -2 are expected to land on the retro curve.
    const Case cases[] = {
        { ExciterModule::warm, 0.5f, std::tanh (0.5f) },
        { ExciterModule::tube, 0.5f, std::tanh (0.5f) },
        { ExciterModule::tube, -0.5f, std::tanh (-0.8f) / 1.6f },
        { ExciterModule::tape, 0.63661975f, 0.5f }, // atan(1) x 2/pi
        { ExciterModule::tape, -1.0e6f, -1.0f },
        { ExciterModule::retro, 0.5f, (0.5f - 0.125f / 3.0f) * 1.5f },
        { ExciterModule::retro, 1.0f, 1.0f },
        { ExciterModule::retro, 5.0f, 1.0f },
        { ExciterModule::retro, -3.0f, -1.0f },
        { 7, 5.0f, 1.0f },
        { -2, -0.5f, (-0.5f + 0.125f / 3.0f) * 1.5f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (ExciterModule::saturate (c.mode, c.e), c.expected, 1.0e-5f) << c.mode << " at " << c.e;
}

// Full amounts at zero mix must equal zero amounts bit for bit, so both modules still run the same
// filters and only the saturation drops out.
TEST (ExciterModule, MixZeroDisablesSaturation)
{
    ExciterModule driven, clean;
    driven.prepare (fs, 512);
    clean.prepare (fs, 512);
    auto s = quiet();
    clean.applySettings (s);
    for (auto& a : s.amountPercent)
        a = 100.0f;
    s.mixPercent = 0.0f;
    driven.applySettings (s);
    const auto x = sine (440.0, fs, 9600, 0.9);
    const auto a = excite (driven, x), b = excite (clean, x);
    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_EQ (a[i], b[i]) << i;
}

TEST (ExciterModule, SideChoiceLeavesTheMidDelayedAndClean)
{
    ExciterModule exc;
    exc.prepare (fs, 256);
    auto s = quiet();
    for (auto& a : s.amountPercent)
        a = 100.0f;
    // The two buffers are taken as mid and side already. Read as left and right, two equal buffers
    // would have a zero side and nothing to saturate, yet the second one must show a third
    // harmonic.
    s.channel = 2;
    exc.applySettings (s);
    const auto x = sine (1000.0, fs, 24000, 0.5);
    auto first = x, second = x;
    runBlocksSwitched (exc, first, second, 256, true);
    const int latency = exc.getLatencySamples();
    // Exact equality means the mid goes through the delay alone, not through the crossover or the
    // oversampler, whose rounding would show.
    for (size_t i = (size_t) latency; i < x.size(); ++i)
        ASSERT_EQ (first[i], x[i - (size_t) latency]) << i;
    EXPECT_GT (toDb (level (second, 3000.0) / level (second, 1000.0)), -40.0);
}

TEST (ExciterModule, SwitchedOnLaterItJoinsTheAlwaysOnOutput)
{
    auto s = quiet();
    s.amountPercent[1] = 100.0f;
    s.mode[1] = ExciterModule::retro;
    const auto x = sine (1000.0, fs, 19200, 0.8);

    ExciterModule always, later;
    always.prepare (fs, 128);
    later.prepare (fs, 128);
    always.applySettings (s);
    later.applySettings (s);
    const int latency = later.getLatencySamples();

    auto wet = x, wet2 = x, l = x, r = x;
    runBlocksSwitched (always, wet, wet2, 128, true);
    // 2048 is 16 blocks of 128, so the switch falls on a block edge. The last comparison starts
    // 2400 samples later, at 4448, and allows a small difference because the restarted filters
    // only converge on those that ran from the start.
    const int switchAt = 2048;
    for (int offset = 0; offset < (int) x.size(); offset += 128)
        later.process (l.data() + offset, r.data() + offset, 128, offset >= switchAt);

    for (int i = latency; i < switchAt; ++i)
        ASSERT_EQ (l[(size_t) i], x[(size_t) (i - latency)]) << i;
    // The fade takes 8 ms; 50 ms after the switch the restarted filters have settled too.
    for (int i = switchAt + (int) (0.05 * fs); i < (int) x.size(); ++i)
        ASSERT_NEAR (l[(size_t) i], wet[(size_t) i], 1.0e-3f) << i;
}
