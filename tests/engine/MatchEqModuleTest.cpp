/*
 * Checks a 15-bell equaliser from three sides: its audio output, its static response function and
 * the handover of gains to the audio thread. Most tests prepare a module, publish gains, set
 * amount and channel mode, then push buffers through process, because new settings reach the
 * filters only inside process. The results are compared with responses or cascades built here from
 * the bell formula, so the rules for dropping a bell are repeated in this code and must be kept in
 * step with the module. The lock tests also write the published gains, the version counter and the
 * lock directly.
 */
#include "ModulationFixture.h"
#include "engine/MatchEqModule.h"
#include "ToneProbe.h"
#include <gtest/gtest.h>

using namespace kaldra;
using namespace toneprobe;

namespace
{
// Bells 3 and 11 are zero and bell 6 has 0.01 dB, which stays under the 0.02 dB audio limit at any
// amount up to 1. The other 12 bells stay active at 48 kHz, a count that several tests rely on, so
// editing a value here can change their expectations.
const float someGains[MatchEqModule::numBells] = { 4.0f, -3.0f, 2.5f, 0.0f, -6.0f, 1.0f, 0.01f, -2.0f,
                                                   3.0f, -1.5f, 5.0f, 0.0f, -4.0f, 2.0f, 6.0f };

std::vector<float> impulseResponse (MatchEqModule& m, int length, int blockSize = 256)
{
    // The impulse goes into the first channel only and that channel is returned, so the caller
    // must choose a channel mode that processes it.
    std::vector<float> a ((size_t) length, 0.0f), b ((size_t) length, 0.0f);
    a[0] = 1.0f;
    runBlocks (a, b, blockSize, [&] (float* x, float* y, int n) { m.process (x, y, n); });
    return a;
}

// The expected response from the textbook formula. The audio path skips bells whose scaled gain
// is below 0.02 dB; the display skips only unscaled gains of 0.01 dB or less.
double expectedDb (const float* gains, float amount, double f, double fs, bool displayRule)
{
    double total = 0.0;
    for (int k = 0; k < MatchEqModule::numBells; ++k)
    {
        // Bell 8 has exponent 0 and lands on 1 kHz; bell 0 has exponent -16/3 and lands near 24.8
        // Hz.
        const double fc = 1000.0 * std::pow (2.0, (2.0 * k - 16.0) / 3.0);
        const double g = (double) gains[k] * amount;
        // The display rule ignores the amount. A gain of 0.03 dB at amount 0.5 gives 0.015 dB,
        // which the audio rule drops and the display rule keeps.
        const bool kept = displayRule ? std::abs (gains[k]) > 0.01f : std::abs (g) >= 0.02;
        // Bells in series multiply their magnitudes, so their decibel values simply add. The rate
        // limit is 14.4 kHz at 32 kHz, which removes the 16 kHz bell there.
        if (kept && fc < 0.45 * fs)
            total += cookbookBellDb (fc, 1.6, g, f, fs);
    }
    return total;
}
} // namespace

TEST (MatchEqModule, BellCentresAreTwoThirdsOfAnOctaveApart)
{
    // Bell 14 lies (28 - 16) / 3 = 4 octaves above bell 8, hence 16 kHz.
    EXPECT_NEAR (MatchEqModule::centreHz (8), 1000.0, 1e-3);
    EXPECT_NEAR (MatchEqModule::centreHz (14), 16000.0, 1e-2);
    EXPECT_NEAR (MatchEqModule::centreHz (0), 24.80, 0.01);
    for (int k = 1; k < MatchEqModule::numBells; ++k)
        EXPECT_NEAR (MatchEqModule::centreHz (k) / MatchEqModule::centreHz (k - 1), std::pow (2.0, 2.0 / 3.0), 1e-5);
}

TEST (MatchEqModule, SummedResponseMatchesTheBellFormula)
{
    struct Case
    {
        double fs;
        float amount;
    };
    // The amounts scale the gains in the audio and display paths alike, and the 32 kHz case covers
    // the dropped top bell. The highest probe frequency, 15 kHz, still lies below that rate's
    // Nyquist limit of 16 kHz.
    for (const Case c : { Case { 48000.0, 1.0f }, Case { 44100.0, 0.5f }, Case { 96000.0, 0.7f }, Case { 32000.0, 1.0f } })
    {
        MatchEqModule m;
        m.prepare (c.fs, 256);
        m.publishGains (someGains);
        m.setAmount (c.amount);
        m.setChannelMode (0);
        // 131072 samples last about 1.4 s even at 96 kHz, so the lowest bell, near 25 Hz, has rung
        // out before the end. A much shorter response would cut its tail and falsify the
        // low-frequency readings.
        const auto h = impulseResponse (m, 1 << 17);

        for (double f : { 20.0, 31.0, 62.5, 100.0, 440.0, 1000.0, 2500.0, 6300.0, 12000.0, 15000.0 })
        {
            // The measured response gets 0.02 dB of tolerance because it comes from filtered float
            // samples, whereas the display function is pure arithmetic and is held to 1e-6 dB.
            EXPECT_NEAR (responseDbFromImpulse (h, f, c.fs), expectedDb (someGains, c.amount, f, c.fs, false), 0.02)
                << "fs " << c.fs << " f " << f;
            EXPECT_NEAR (MatchEqModule::responseDb (someGains, c.amount, f, c.fs), expectedDb (someGains, c.amount, f, c.fs, true), 1e-6)
                << "display, fs " << c.fs << " f " << f;
        }
    }
}

TEST (MatchEqModule, ActiveBellsFollowAmountGainAndRate)
{
    // A single gain at bell 14 isolates the rate rule, and a single tiny gain at bell 8 isolates
    // the threshold on gain times amount.
    float only16k[MatchEqModule::numBells] {};
    only16k[14] = 3.0f;
    float tiny[MatchEqModule::numBells] {};
    tiny[8] = 0.03f;

    struct Case
    {
        double fs;
        const float* gains;
        float amount;
        int active;
    };
    const Case cases[] = {
        { 44100.0, only16k, 1.0f, 1 },    // 16 kHz < 0.45 x 44.1 kHz
        { 32000.0, only16k, 1.0f, 0 },    // 16 kHz >= 14.4 kHz
        { 48000.0, someGains, 0.0f, 0 },  // amount 0 skips every bell
        { 48000.0, tiny, 1.0f, 1 },       // 0.03 dB >= 0.02
        { 48000.0, tiny, 0.5f, 0 },       // 0.015 dB < 0.02
        { 48000.0, someGains, 1.0f, 12 }, // two zeros and one 0.015 dB gain skipped
    };
    for (const auto& c : cases)
    {
        MatchEqModule m;
        m.prepare (c.fs, 64);
        m.publishGains (c.gains);
        m.setAmount (c.amount);
        // Silence is enough here: the count depends on gains, amount and rate, not on the signal.
        // The process call is still needed, since it is what rebuilds the filters.
        float a[64] {}, b[64] {};
        m.process (a, b, 64);
        EXPECT_EQ (m.getNumActiveBells(), c.active) << c.fs << " amount " << c.amount;
    }
}

TEST (MatchEqModule, AmountZeroAndUnpublishedGainsPassTheSignalUnchanged)
{
    const auto input = noise (4096, 0.5);
    for (int publish = 0; publish < 2; ++publish)
    {
        MatchEqModule m;
        m.prepare (48000.0, 512);
        // The first pass leaves the module without published gains; the second publishes real
        // gains but scales them to nothing.
        if (publish == 1)
        {
            m.publishGains (someGains);
            m.setAmount (0.0f);
        }
        auto a = input, b = input;
        runBlocks (a, b, 512, [&] (float* x, float* y, int n) { m.process (x, y, n); });
        // Exact equality is possible because no bell is active and so no filter arithmetic touches
        // the samples.
        EXPECT_EQ (a, input);
        EXPECT_EQ (b, input);
    }
}

TEST (MatchEqModule, GainsReachTheAudioOnlyThroughTheLockAndTheVersion)
{
    MatchEqModule m;
    m.prepare (48000.0, 64);
    m.setAmount (1.0f);
    float a[64] {}, b[64] {};
    // This first call settles the module with the amount applied and no gains, so later changes of
    // the count can come only from the steps below.
    m.process (a, b, 64);
    ASSERT_EQ (m.getNumActiveBells(), 0);

    // Gains written without a new version are not picked up.
    for (int k = 0; k < MatchEqModule::numBells; ++k)
        m.publishedGains[k] = someGains[k];
    m.process (a, b, 64);
    EXPECT_EQ (m.getNumActiveBells(), 0);

    // A new version while the designer holds the lock: the slice keeps its filters.
    m.gainLock.enter();
    m.gainVersion.fetch_add (1);
    m.process (a, b, 64);
    EXPECT_EQ (m.getNumActiveBells(), 0);
    // A second attempt under the lock shows that a refused rebuild leaves the old filters in place
    // again, while the final step shows that the new version stays pending.
    m.process (a, b, 64);
    EXPECT_EQ (m.getNumActiveBells(), 0);
    m.gainLock.exit();

    // The next slice after the lock is free rebuilds.
    m.process (a, b, 64);
    // The gains found here are the ones written directly above, picked up now that both the
    // version has moved and the lock is free.
    EXPECT_EQ (m.getNumActiveBells(), 12);

    // An amount change is also applied only through the lock.
    m.gainLock.enter();
    m.setAmount (0.0f);
    m.process (a, b, 64);
    EXPECT_EQ (m.getNumActiveBells(), 12);
    m.gainLock.exit();
    m.process (a, b, 64);
    EXPECT_EQ (m.getNumActiveBells(), 0);

    // With nothing changed the audio thread leaves the lock alone entirely.
    m.gainLock.enter();
    m.process (a, b, 64);
    m.gainLock.exit();
    EXPECT_EQ (m.getNumActiveBells(), 0);
}

TEST (MatchEqModule, TheAudioThreadNeverBlocksOnAHeldLock)
{
    // The designer keeps the lock for the whole run; the audio side must finish regardless.
    MatchEqModule m;
    m.prepare (48000.0, 32);
    m.publishGains (someGains);
    // The same thread holds the lock and calls process, so a wait for the lock inside process
    // would hang this test.
    m.gainLock.enter();
    m.gainVersion.fetch_add (1);
    std::vector<float> a (48000, 0.1f), b (48000, 0.1f);
    runBlocks (a, b, 32, [&] (float* x, float* y, int n) { m.process (x, y, n); });
    m.gainLock.exit();
    // In blocks of 32 this is 1500 calls, and none of them could take over the published gains, so
    // the count is still zero.
    EXPECT_EQ (m.getNumActiveBells(), 0);
}

TEST (MatchEqModule, SideOnlyLeavesTheFirstChannelUntouched)
{
    MatchEqModule m;
    m.prepare (48000.0, 256);
    m.publishGains (someGains);
    m.setAmount (1.0f);
    m.setChannelMode (2);
    const auto input = noise (4096, 0.5);
    auto a = input, b = input;
    runBlocks (a, b, 256, [&] (float* x, float* y, int n) { m.process (x, y, n); });
    EXPECT_EQ (a, input);
    EXPECT_NE (b, input);

    // The mode is switched without a new prepare. Filter state left over from the first run does
    // not matter, because only the channel that must now be bypassed is compared for equality.
    m.setChannelMode (1);
    auto c = input, d = input;
    runBlocks (c, d, 256, [&] (float* x, float* y, int n) { m.process (x, y, n); });
    EXPECT_NE (c, input);
    EXPECT_EQ (d, input);
}

TEST (MatchEqModule, DisplayResponseOfZeroGainsIsFlat)
{
    const float zeros[MatchEqModule::numBells] {};
    for (double f : { 10.0, 100.0, 1000.0, 10000.0, 20000.0 })
        EXPECT_EQ (MatchEqModule::responseDb (zeros, 1.0f, f, 48000.0), 0.0);
}

TEST (MatchEqModule, PublishedGainsCanBeCopiedBack)
{
    MatchEqModule m;
    const int before = m.gainVersion.load();
    // Publishing must raise the version by one, since the audio side notices new gains by that
    // counter.
    m.publishGains (someGains);
    EXPECT_EQ (m.gainVersion.load(), before + 1);
    float copy[MatchEqModule::numBells] {};
    m.copyPublishedGains (copy);
    for (int k = 0; k < MatchEqModule::numBells; ++k)
        EXPECT_EQ (copy[k], someGains[k]);
}

TEST (MatchEqModule, EachChannelIsTheCascadeOfItsDesignedBellsSampleForSample)
{
    // Both channels, and one channel alone, against a cascade of cookbook bells built here from
    // single sections: the bells that survive the 0.02 dB and 0.45 x rate rules, in bell order.
    const double fs = 48000.0;
    const float amount = 0.8f;
    std::vector<BiquadSection> bells;
    for (int k = 0; k < MatchEqModule::numBells; ++k)
    {
        // The scaled gain is formed in float on purpose: the outputs are compared bit for bit, so
        // a product rounded differently could give other coefficients.
        const float g = amount * someGains[k];
        const double fc = 1000.0 * std::pow (2.0, (2.0 * k - 16.0) / 3.0);
        if (std::abs (g) >= 0.02f && fc < 0.45 * fs)
        {
            BiquadSection s;
            // The design uses the module's own centre, not the local double fc, for the same
            // reason; fc only decides whether the bell is kept.
            s.setCoefficients (designBiquad (bell, fs, MatchEqModule::centreHz (k), 1.6, g));
            bells.push_back (s);
        }
    }
    ASSERT_EQ (bells.size(), 12u);

    // The channels carry different signals, so swapped channels or filter state shared between
    // them would show up as mismatches.
    const auto first = noise (5000, 0.5);
    auto second = noise (5000, 0.3, 99);
    for (size_t i = 0; i < second.size(); ++i)
        second[i] += 0.2f * (float) std::sin (0.05 * (double) i);

    for (int mode : { 0, 1, 2 })
    {
        MatchEqModule m;
        m.prepare (fs, 32);
        m.publishGains (someGains);
        m.setAmount (amount);
        m.setChannelMode (mode);
        auto a = first, b = second;
        runBlocks (a, b, 32, [&] (float* x, float* y, int n) { m.process (x, y, n); });

        const std::vector<float>* inputs[2] = { &first, &second };
        const std::vector<float>* outputs[2] = { &a, &b };
        for (int ch = 0; ch < 2; ++ch)
        {
            const bool processed = ch == 0 ? mode != 2 : mode != 1;
            // Copying the unused sections gives each channel and mode a cascade that starts with
            // cleared state, as the fresh module does.
            auto cascade = bells;
            int mismatches = 0;
            for (size_t i = 0; i < first.size(); ++i)
            {
                float y = (*inputs[ch])[i];
                if (processed)
                    for (auto& s : cascade)
                        y = s.process (y);
                // A bypassed channel goes through the same comparison with y left at the input
                // value, so it must also match exactly.
                if ((*outputs[ch])[i] != y)
                    ++mismatches;
            }
            EXPECT_EQ (mismatches, 0) << "mode " << mode << ", channel " << ch;
        }
    }
}

// A new curve and amount every 32 or 512 samples must not pump energy into the bells: the output
// stays within the input's peak times the loudest response among the curves visited, plus 6 dB.
// The responses come from the designed bells.
TEST (MatchEqModule, RandomCurvesEveryBlockStayWithinTheLoudestResponse)
{
    const double fs = 48000.0;
    // The bell centres are added because a narrow peak could fall between grid points, and the
    // grid itself stops at 2 kHz while the centres reach 16 kHz.
    auto grid = modulationtest::logGrid (10.0, 2000.0, 400);
    for (int k = 0; k < MatchEqModule::numBells; ++k)
        grid.push_back (MatchEqModule::centreHz (k));
    // Random settings, and the range's two ends in turn.
    for (bool alternate : { false, true })
        for (int block : { 32, 512 })
            for (int seed : { 1, 2, 3, 4 })
            {
                juce::Random rng (seed);
                auto in = modulationtest::randomChord (rng, fs, 25.0, 800.0, 0.05);
                const double inPeak = modulationtest::peakOf (in);

                MatchEqModule m;
                m.prepare (fs, 512);
                auto out = in;
                double loudest = 0.0, outPeak = 0.0;
                for (size_t start = 0; start < in[0].size(); start += (size_t) block)
                {
                    float gains[MatchEqModule::numBells];
                    const bool odd = (start / (size_t) block) % 2 == 1;
                    // In the alternating case, block 0 gives even bells -12 dB and odd bells +12
                    // dB, and the next block swaps them, the largest jump within the range.
                    // Otherwise each gain is drawn from -12 to 12 dB.
                    for (int k = 0; k < MatchEqModule::numBells; ++k)
                        gains[k] = alternate ? ((k % 2 == 0) == odd ? 12.0f : -12.0f) : -12.0f + 24.0f * rng.nextFloat();
                    const float amount = alternate ? 1.0f : rng.nextFloat();
                    m.publishGains (gains);
                    m.setAmount (amount);
                    std::vector<BiquadCoefficients> bells;
                    for (int k = 0; k < MatchEqModule::numBells; ++k)
                        bells.push_back (designBiquad (bell, fs, MatchEqModule::centreHz (k), MatchEqModule::bellQ, (double) (gains[k] * amount)));
                    for (double f : grid)
                    {
                        // Magnitudes are multiplied as linear factors, because the result later
                        // scales a linear peak.
                        double h = 1.0;
                        for (const auto& d : bells)
                            h *= std::abs (modulationtest::biquadResponse (d, f, fs));
                        // The bound covers all curves visited so far, since ringing from an
                        // earlier, louder curve can still leave during a later block. That is why
                        // the comparison waits until the run has ended.
                        loudest = std::max (loudest, h);
                    }
                    const int n = (int) std::min ((size_t) block, in[0].size() - start);
                    m.process (out[0].data() + start, out[1].data() + start, n);
                    for (int i = 0; i < n; ++i)
                        outPeak = std::max ({ outPeak, (double) std::abs (out[0][start + (size_t) i]), (double) std::abs (out[1][start + (size_t) i]) });
                }
                std::printf ("[ figures  ] %s, blocks of %d, seed %d: %.2f dB over the loudest response\n", alternate ? "ends in turn" : "random",
                             block, seed, 20.0 * std::log10 (outPeak / (inPeak * loudest)));
                // The factor 2.0 is the 6 dB allowance in linear form.
                EXPECT_LE (outPeak, inPeak * loudest * 2.0) << (alternate ? "ends in turn" : "random") << ", blocks of " << block << ", seed " << seed;
            }
}
