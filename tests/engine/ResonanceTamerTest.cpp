/*
 * Feeds synthetic tones and noise through ResonanceTamer and checks the output against the same
 * input one FFT length later, against expected cut depths, or against a second, plainly written
 * version of the algorithm. Tests usually set the tamer up with configure and then push two
 * channel buffers through it with run, which overwrites them, so each comparison needs an
 * untouched copy of the input. The tamer carries its delay line and fade from call to call, so
 * settings are never compared on one reused instance. Bypassed samples are compared bit for bit,
 * while transformed ones get a tolerance for float rounding. The last helper, PlainTamer, borrows
 * its derived parameters from a configured tamer, which must therefore be set up first.
 */
#include "engine/ResonanceTamer.h"
#include "engine/FastMath.h"
#include "ToneProbe.h"
#include <juce_dsp/juce_dsp.h>
#include <gtest/gtest.h>

using namespace kaldra;
using namespace toneprobe;

namespace
{
// Defaults give full amount with the other percentages centred, so a 1000 Hz tone lies well inside
// the range and is cut. Tests change only the field they are about.
struct Settings
{
    float amount = 100.0f, sens = 50.0f, focus = 50.0f, speed = 50.0f, lo = 200.0f, hi = 12000.0f;
    int channel = 0;
    bool delta = false;
};

// The settings go in after prepare, because the time constants depend on the hop length in
// milliseconds and so on the sample rate. maxBlock has to cover the longest process call: the 512
// default suits the usual 256, and the test with calls of 5000 samples passes 8192.
void configure (ResonanceTamer& t, double fs, const Settings& s, int maxBlock = 512)
{
    t.prepare (fs, maxBlock);
    t.setSettings (s.amount, s.sens, s.focus, s.speed, s.lo, s.hi);
    t.setChannelMode (s.channel);
    t.setDeltaListen (s.delta);
}

// Works in place, so afterwards a and b hold the output. The on flag is the same for the whole
// run; tests that switch midway call process themselves.
void run (ResonanceTamer& t, std::vector<float>& a, std::vector<float>& b, bool on, int block = 256)
{
    runBlocks (a, b, block, [&] (float* x, float* y, int n) { t.process (x, y, n, on); });
}

// A steady tone standing well above a broadband noise floor.
std::vector<float> toneInNoise (int n, double freqHz, double fs, double toneAmp, double noiseAmp, std::uint32_t seed)
{
    auto x = noise (n, noiseAmp, seed);
    const auto tone = sine (n, freqHz, fs, toneAmp);
    for (int i = 0; i < n; ++i)
        x[(size_t) i] += tone[(size_t) i];
    return x;
}
} // namespace

// The FFT length doubles as the rate passes each range, so the delay stays near 43 to 46 ms: 2048
// at 48 kHz, 4096 at 96 kHz and 8192 at 192 kHz. The hop is a quarter of it.
TEST (ResonanceTamer, SwitchedOffItIsAPureDelayOfOneFftLength)
{
    struct Case
    {
        double fs;
        int n;
    };
    for (const Case c : { Case { 44100.0, 2048 }, Case { 48000.0, 2048 }, Case { 88200.0, 4096 }, Case { 96000.0, 4096 },
                          Case { 192000.0, 8192 } })
    {
        ResonanceTamer t;
        configure (t, c.fs, Settings {});
        EXPECT_EQ (t.getLatencySamples(), c.n) << c.fs;
        EXPECT_EQ (t.getHopSize(), c.n / 4) << c.fs;
        const auto a0 = noise (3 * c.n, 0.5, 1), b0 = noise (3 * c.n, 0.5, 2);
        auto a = a0, b = b0;
        // Blocks of 100 do not divide the FFT length (2048 = 20 x 100 + 48), so some calls
        // straddle the end of the ring.
        run (t, a, b, false, 100);
        for (int i = 0; i < 3 * c.n; ++i)
        {
            // The delay line starts out empty, so the first n outputs are exact zeros, and after
            // that the input returns unaltered.
            const float wantA = i < c.n ? 0.0f : a0[(size_t) (i - c.n)];
            const float wantB = i < c.n ? 0.0f : b0[(size_t) (i - c.n)];
            ASSERT_EQ (a[(size_t) i], wantA) << c.fs << " at " << i;
            ASSERT_EQ (b[(size_t) i], wantB) << c.fs << " at " << i;
        }
    }
}

// Resting off the tamer runs its delay line alone, in runs up to the ring's end. Whatever the
// calls' sizes (one sample, across the ring's end, more than the ring at once) the output is the
// input one FFT length later to the bit, and switched on afterwards the tamer sounds exactly as
// one whose off stretch came one sample at a time.
TEST (ResonanceTamer, RestingOffAnyCallSizesKeepTheDelayAndTheStartAfterIt)
{
    const double fs = 48000.0;
    // 77 samples beyond three FFT lengths put the switch inside a hop, at sample 6221, so a hop
    // counter or ring position that depended on the call sizes would show up in the processed
    // part.
    const int offFor = 3 * 2048 + 77, total = offFor + 4 * 2048;
    const auto a0 = toneInNoise (total, 1000.0, fs, 0.5, 0.01, 11), b0 = toneInNoise (total, 3000.0, fs, 0.3, 0.02, 12);
    auto runWith = [&] (int offBlock, std::vector<float>& a, std::vector<float>& b) {
        ResonanceTamer t;
        configure (t, fs, Settings {}, 8192);
        a = a0;
        b = b0;
        for (int start = 0; start < total;)
        {
            const bool on = start >= offFor;
            // An off call is shortened so that it never runs past the switch: with offBlock 5000
            // the calls are 5000 and then 1221 samples. The on stretch uses 64 in every run, which
            // leaves the off calls as the only difference.
            const int n = std::min (on ? 64 : std::min (offBlock, offFor - start), total - start);
            t.process (a.data() + start, b.data() + start, n, on);
            start += n;
        }
        return t.getLatencySamples();
    };

    std::vector<float> wantA, wantB;
    // The run with single-sample calls is the reference for all the others. The loop below repeats
    // size 1 on a new instance, which also shows that the result is repeatable.
    const int delay = runWith (1, wantA, wantB);
    for (int offBlock : { 1, 7, 100, 2047, 2048, 5000 })
    {
        std::vector<float> a, b;
        runWith (offBlock, a, b);
        int wrong = 0, changed = 0;
        for (int i = 0; i < total; ++i)
        {
            if (i < offFor)
            {
                const float delayedA = i < delay ? 0.0f : a0[(size_t) (i - delay)];
                const float delayedB = i < delay ? 0.0f : b0[(size_t) (i - delay)];
                // The off stretch is checked against the input itself as well as the reference
                // run, since two runs could agree and both be wrong.
                wrong += a[(size_t) i] != delayedA || b[(size_t) i] != delayedB;
            }
            wrong += a[(size_t) i] != wantA[(size_t) i] || b[(size_t) i] != wantB[(size_t) i];
            // Off samples equal the delayed input, so what is counted here comes from the stretch
            // after the switch. It proves that the tamer really started.
            changed += i >= delay && a[(size_t) i] != a0[(size_t) (i - delay)];
        }
        EXPECT_EQ (wrong, 0) << "off in calls of " << offBlock;
        EXPECT_GT (changed, 1000) << "off in calls of " << offBlock; // switched on, the tone is cut
    }
}

TEST (ResonanceTamer, WithNothingToCutTheOutputIsTheDelayedInput)
{
    // Amount 0: every frame is resynthesised unchanged, and the sine windows overlap-add to the input.
    for (double fs : { 48000.0, 96000.0, 192000.0 })
    {
        ResonanceTamer t;
        Settings s;
        s.amount = 0.0f;
        configure (t, fs, s);
        const int n = t.getLatencySamples();
        const int total = 8 * n;
        const auto a0 = toneInNoise (total, 1000.0, fs, 0.5, 0.1, 3), b0 = noise (total, 0.5, 4);
        auto a = a0, b = b0;
        run (t, a, b, true);
        // Without full fade the output would be the dry delay line, and the comparison below would
        // pass without testing the resynthesis.
        ASSERT_EQ (t.getFade(), 1.0f);
        // Fading starts after n + hop samples and lasts one hop, so it is complete by 1.5 n.
        // Starting at 3 n leaves a margin.
        for (int i = 3 * n; i < total; ++i)
        {
            ASSERT_NEAR (a[(size_t) i], a0[(size_t) (i - n)], 2e-6f) << fs << " at " << i;
            ASSERT_NEAR (b[(size_t) i], b0[(size_t) (i - n)], 2e-6f) << fs << " at " << i;
        }
        for (const auto& bin : t.displayBins)
            EXPECT_EQ (bin.load(), 0.0f);
    }
}

TEST (ResonanceTamer, SwitchingOnWaitsForAFullFrameThenFadesInOverOneHop)
{
    const double fs = 48000.0;
    ResonanceTamer t;
    configure (t, fs, Settings {});
    const int n = t.getLatencySamples(), hop = t.getHopSize();
    const int total = 6 * n;
    const auto a0 = toneInNoise (total, 1000.0, fs, 0.5, 0.01, 5);
    auto a = a0, b = a0;

    // Warm the delay line up while off, then switch on at sample n.
    runBlocks (a, b, 64, [&, pos = 0] (float* x, float* y, int count) mutable {
        // The on flag is decided once per block from the position at its start. 2048 is a multiple
        // of 64, so the switch falls exactly on sample n.
        t.process (x, y, count, pos >= n);
        pos += count;
    });

    // Until N + hop samples after the switch the output is exactly the delayed input.
    const int firstFaded = n + (n + hop - 1);
    // The fade opens on the (n + hop)th sample after the switch, hence the minus one: at 48 kHz
    // that is index 2048 + 2560 - 1 = 4607, the first sample allowed to differ.
    for (int i = n; i < firstFaded; ++i)
        ASSERT_EQ (a[(size_t) i], a0[(size_t) (i - n)]) << i;
    // From then on the cut is heard: after one hop of fading the tone is clearly lower.
    EXPECT_NE (a[(size_t) firstFaded], a0[(size_t) (firstFaded - n)]);
    // The fade takes 512 steps of 1/512, so from here on the output is fully wet. The input is
    // measured n samples earlier to cover the same stretch of signal.
    const int settled = firstFaded + hop;
    const double inTone = amplitudeAt (a0, settled - n, 2 * n, 1000.0, fs);
    const double outTone = amplitudeAt (a, settled, 2 * n, 1000.0, fs);
    EXPECT_LT (toDb (outTone / inTone), -3.0);
}

// The cut of a bin is limited to 12 dB times the amount as a fraction, so 50 percent gives at most
// 6 dB. The extra 0.05 dB in the table allows for measurement error.
TEST (ResonanceTamer, ASteadyResonanceIsCutByAtMostTwelveTimesTheAmount)
{
    const double fs = 48000.0;
    struct Case
    {
        double freqHz;
        float amount;
        float lo;
        float hi;
        double minCut;
        double maxCut;
    };
    const Case cases[] = {
        { 1000.0, 100.0f, 200.0f, 12000.0f, 6.0, 12.05 },
        { 1000.0, 50.0f, 200.0f, 12000.0f, 3.0, 6.05 },
        { 3000.0, 100.0f, 5000.0f, 1000.0f, 6.0, 12.05 }, // a reversed range works as 1000-5000 Hz
        { 100.0, 100.0f, 200.0f, 12000.0f, 0.0, 0.05 },   // below lo / 1.26: untouched
        { 8000.0, 100.0f, 200.0f, 5000.0f, 0.0, 0.05 },   // above hi x 1.26: untouched
    };
    for (const auto& c : cases)
    {
        ResonanceTamer t;
        Settings s;
        s.amount = c.amount;
        s.lo = c.lo;
        s.hi = c.hi;
        configure (t, fs, s);
        const int n = t.getLatencySamples();
        const int total = 40 * n;
        const auto input = toneInNoise (total, c.freqHz, fs, 0.3, 0.003, 7);
        auto a = input, b = input;
        run (t, a, b, true);
        // Only the last quarter of the run is measured, long after the fade and the attack
        // smoothing have settled.
        const int from = total - 10 * n;
        const double cut = -toDb (amplitudeAt (a, from, 10 * n, c.freqHz, fs) / amplitudeAt (input, from - n, 10 * n, c.freqHz, fs));
        EXPECT_GE (cut, c.minCut) << c.freqHz << " Hz, amount " << c.amount;
        EXPECT_LE (cut, c.maxCut) << c.freqHz << " Hz, amount " << c.amount;

        // The display shows the cut in the band of the tone.
        const int d = juce::jlimit (0, 95, (int) (std::log (c.freqHz / 20.0) / std::log (1000.0) * 96));
        // The display has 96 bands spaced logarithmically over the three decades from 20 Hz to 20
        // kHz. For 1000 Hz, log(50) / log(1000) x 96 = 54.4, so band 54 is read.
        if (c.minCut > 0.0)
            EXPECT_GT (t.displayBins[d].load(), (float) c.minCut) << c.freqHz;
        else
            EXPECT_LT (t.displayBins[d].load(), 0.05f) << c.freqHz;
    }
}

TEST (ResonanceTamer, AReversedRangeIsTheSameRange)
{
    const double fs = 48000.0;
    const auto input = toneInNoise (40000, 2500.0, fs, 0.3, 0.01, 9);
    std::vector<float> outputs[2];
    for (int k = 0; k < 2; ++k)
    {
        ResonanceTamer t;
        Settings s;
        s.lo = k == 0 ? 5000.0f : 1000.0f;
        s.hi = k == 0 ? 1000.0f : 5000.0f;
        configure (t, fs, s);
        auto a = input, b = input;
        run (t, a, b, true);
        outputs[k] = a;
    }
    // Exact equality is intended: once the two limits are put in order, both runs do identical
    // arithmetic.
    EXPECT_EQ (outputs[0], outputs[1]);
}

// Two tamers differ only in delta listening and get the same input, so at each sample the two
// outputs must add up to the delayed input.
TEST (ResonanceTamer, HearWhatIsRemovedOutputsInputMinusOutput)
{
    const double fs = 48000.0;
    const auto input = toneInNoise (60000, 1500.0, fs, 0.3, 0.01, 11);
    ResonanceTamer plain, removed;
    Settings s;
    configure (plain, fs, s);
    s.delta = true;
    configure (removed, fs, s);
    const int n = plain.getLatencySamples();
    auto a = input, b = input, c = input, d = input;
    run (plain, a, b, true);
    run (removed, c, d, true);

    // At 48 kHz this is 4096 + 1024 = 5120, well after the fade has reached 1 near n + 2 hops.
    const int settled = n + n + 2 * plain.getHopSize();
    double removedEnergy = 0.0;
    for (int i = settled; i < (int) input.size(); ++i)
    {
        const float delayed = input[(size_t) (i - n)];
        ASSERT_NEAR (c[(size_t) i], delayed - a[(size_t) i], 1e-6f) << i;
        removedEnergy += (double) c[(size_t) i] * c[(size_t) i];
    }
    EXPECT_GT (removedEnergy, 1.0); // the tone is being cut, so there is something to hear
}

// With no cut the processed signal equals the delayed input, so their difference is only the
// rounding of the transforms. The limit is therefore 2e-6 and not exact zero.
TEST (ResonanceTamer, AmountZeroWithHearWhatIsRemovedIsSilent)
{
    const double fs = 48000.0;
    ResonanceTamer t;
    Settings s;
    s.amount = 0.0f;
    s.delta = true;
    configure (t, fs, s);
    const int n = t.getLatencySamples();
    auto a = toneInNoise (8 * n, 1000.0, fs, 0.5, 0.1, 13), b = a;
    run (t, a, b, true);
    for (int i = 3 * n; i < 8 * n; ++i)
        ASSERT_NEAR (a[(size_t) i], 0.0f, 2e-6f) << i;
}

// The unprocessed channel never passes through the transform, so its dry output, or its silence
// when listening to the difference, can be compared exactly.
TEST (ResonanceTamer, AnUnprocessedChannelPassesDryAndFallsSilentInDeltaListening)
{
    const double fs = 48000.0;
    for (bool delta : { false, true })
    {
        ResonanceTamer t;
        Settings s;
        s.channel = 2; // side only
        s.delta = delta;
        configure (t, fs, s);
        const int n = t.getLatencySamples();
        const auto input = toneInNoise (10 * n, 1000.0, fs, 0.3, 0.01, 15);
        auto a = input, b = input;
        run (t, a, b, true);
        for (int i = 4 * n; i < 10 * n; ++i)
            ASSERT_EQ (a[(size_t) i], delta ? 0.0f : input[(size_t) (i - n)]) << "delta " << delta << " at " << i;
        // The side channel is processed: its tone is cut (or, in delta listening, is what remains).
        const double tone = amplitudeAt (b, 6 * n, 4 * n, 1000.0, fs) / 0.3;
        // The gain leaves the phase alone, so a tone kept at g leaves 1 - g in the difference. The
        // limits 0.7 and 0.3 thus demand the same cut of about 3 dB in both modes.
        if (delta)
            EXPECT_GT (tone, 0.3);
        else
            EXPECT_LT (tone, 0.7);
    }
}

// The expected values fall as the percentage rises: the threshold linearly from 10 to 1 dB, the
// focus exponent linearly from 0.6 to 0.15 octave, and the release geometrically from 400 to 20
// ms, passing 400 x sqrt(0.05) = 89.4 ms halfway.
TEST (ResonanceTamer, ControlsMapToThresholdFocusAndTimeConstants)
{
    const double fs = 48000.0;
    const double hopMs = 512.0 * 1000.0 / fs;
    struct Case
    {
        float percent;
        double threshold;
        double focus;
        double releaseMs;
        double attackMs;
    };
    const Case cases[] = {
        { 0.0f, 10.0, std::pow (2.0, 0.6), 400.0, 40.0 },
        { 50.0f, 5.5, std::pow (2.0, 0.375), 400.0 * std::sqrt (0.05), 40.0 * std::sqrt (0.05) },
        { 100.0f, 1.0, std::pow (2.0, 0.15), 20.0, 4.0 }, // 40 ms x 0.05 = 2 ms, held at 4 ms
    };
    for (const auto& c : cases)
    {
        ResonanceTamer t;
        t.prepare (fs, 512);
        t.setSettings (30.0f, c.percent, c.percent, c.percent, 200.0f, 12000.0f);
        EXPECT_NEAR (t.getAmount(), 0.3, 1e-6);
        EXPECT_NEAR (t.getThresholdDb(), c.threshold, 1e-5) << c.percent;
        EXPECT_NEAR (t.getFocus(), c.focus, 1e-5) << c.percent;
        // Smoothing runs once per frame, so a coefficient is the share of the old value left after
        // one hop. At 48 kHz a hop is 10.67 ms, and a 20 ms release gives exp(-0.533) = 0.587.
        EXPECT_NEAR (t.getReleaseCoeff(), std::exp (-hopMs / c.releaseMs), 1e-5) << c.percent;
        EXPECT_NEAR (t.getAttackCoeff(), std::exp (-hopMs / std::max (c.attackMs, 4.0)), 1e-5) << c.percent;
    }
}

TEST (ResonanceTamer, SwitchingOffFadesBackToThePlainDelay)
{
    const double fs = 48000.0;
    ResonanceTamer t;
    configure (t, fs, Settings {});
    const int n = t.getLatencySamples(), hop = t.getHopSize();
    const auto input = toneInNoise (12 * n, 1000.0, fs, 0.3, 0.01, 17);
    auto a = input, b = input;
    const int offAt = 6 * n;
    runBlocks (a, b, 64, [&, pos = 0] (float* x, float* y, int count) mutable {
        t.process (x, y, count, pos < offAt);
        pos += count;
    });
    // The fade must land on exactly zero, because the loop below accepts no trace of the processed
    // signal.
    EXPECT_EQ (t.getFade(), 0.0f);
    for (int i = offAt + hop; i < 12 * n; ++i)
        ASSERT_EQ (a[(size_t) i], input[(size_t) (i - n)]) << i;
    // The last sample before the switch still differs from the delayed input, so the fade really
    // had something to leave.
    EXPECT_NE (a[(size_t) offAt - 1], input[(size_t) (offAt - 1 - n)]);
}

TEST (ResonanceTamer, PowerToDecibelsMatchesTheLibraryLogarithm)
{
    // The level spectrum's own logarithm, over the whole range a spectrum can hold.
    double worst = 0.0;
    // Steps of a thousandth of a decade land between the powers of ten as well as near them, so
    // the error is sampled across the mantissa and not just at round values.
    for (double e = -12.0; e <= 12.0; e += 0.001)
    {
        const float p = (float) std::pow (10.0, e);
        worst = std::max (worst, std::abs ((double) fastmath::powerToDb (p) - 10.0 * std::log10 ((double) p)));
    }
    EXPECT_LT (worst, 1e-4);
    EXPECT_NEAR (fastmath::powerToDb (1.0f), 0.0f, 1e-6f);
    // 1e-12 is the floor PlainTamer adds to each bin's power, so this is the level that silence
    // reads.
    EXPECT_NEAR (fastmath::powerToDb (1e-12f), -120.0f, 1e-4f);
    EXPECT_NEAR (fastmath::powerToDb (2.0f), 3.0103f, 1e-4f);
}

namespace
{
// The short-time algorithm written out plainly: one real transform per channel, library logarithm
// and power, a serial running sum and neighbourhoods found afresh for every bin of every frame.
struct PlainTamer
{
    // Amount, threshold, focus and both coefficients are copied from a tamer that is already
    // configured. A comparison therefore tests the processing, not the mapping of the controls.
    // The limits are sorted here, so lo and hi may come in either order.
    PlainTamer (const ResonanceTamer& settingsFrom, double rate, float lo, float hi, bool first, bool second)
        : fs (rate), order (rate <= 50000.0 ? 11 : (rate <= 100000.0 ? 12 : 13)), n (1 << order), hop (n / 4),
          fft (order), loHz (std::min (lo, hi)), hiHz (std::max (lo, hi)), processed { first, second }
    {
        amount = settingsFrom.getAmount();
        threshold = settingsFrom.getThresholdDb();
        focus = settingsFrom.getFocus();
        attack = settingsFrom.getAttackCoeff();
        release = settingsFrom.getReleaseCoeff();
        // The half-sample offset makes the window symmetric. It is applied before and after the
        // transform, giving sine squared, and four of those a quarter length apart sum to exactly
        // 2.
        for (int i = 0; i < n; ++i)
            window.push_back ((float) std::sin ((i + 0.5) * pi / n));
        for (int c = 0; c < 2; ++c)
        {
            ring[c].assign ((size_t) n, 0.0f);
            accum[c].assign ((size_t) n, 0.0f);
        }
        smoothed.assign ((size_t) (n / 2 + 1), 0.0f);
    }

    // Handles one frame: window the last n samples, derive one cut curve from the combined level,
    // smooth it over bins and time, apply it to each processed channel and overlap-add the result.
    // Both channels share the curve, so a resonance in one is cut equally in the other.
    void frame()
    {
        const int half = n / 2;
        std::vector<float> spectrum[2];
        // Starting at 1e-12 keeps the logarithm finite when the input is silent.
        std::vector<double> level ((size_t) half + 1, 1e-12);
        for (int c = 0; c < 2; ++c)
        {
            spectrum[c].assign ((size_t) (2 * n), 0.0f);
            // position is the slot to be overwritten next, so it holds the oldest sample, and
            // reading from there round the ring gives the samples in time order.
            for (int i = 0; i < n; ++i)
                spectrum[c][(size_t) i] = ring[c][(size_t) ((position + i) % n)] * window[(size_t) i];
            fft.performRealOnlyForwardTransform (spectrum[c].data(), true);
            if (processed[c])
                for (int k = 0; k <= half; ++k)
                    level[(size_t) k] += std::norm (std::complex<double> (spectrum[c][(size_t) (2 * k)], spectrum[c][(size_t) (2 * k + 1)]));
        }
        for (auto& l : level)
            l = 10.0 * std::log10 (l);

        std::vector<double> cut ((size_t) half + 1, 0.0);
        const double b = fs / n;
        // Bin 0 and the Nyquist bin are never cut and stay at zero. They still serve as neighbours
        // in the smoothing below.
        for (int k = 1; k <= half - 1; ++k)
        {
            const double f = k * b;
            if (! (f > loHz / 1.26 && f < hiHz * 1.26))
                continue;
            // The neighbourhood spans k / focus to k x focus, so its width grows with frequency.
            // Bin 43 at focus 1.297 averages bins 33 to 56. The from + 2 keeps at least three bins
            // at the bottom, where bin 1 would otherwise compare with hardly more than itself.
            const int from = std::max ((int) ((float) k / focus), 1);
            const int to = std::min (std::max (from + 2, (int) std::ceil ((float) k * focus)), half - 1);
            double sum = 0.0;
            for (int j = from; j <= to; ++j)
                sum += level[(size_t) j];
            const double mean = sum / (to - from + 1);
            double t = 1.0;
            // The cut fades out linearly beyond the range, from full at loHz or hiHz to nothing at
            // a factor of 1.26 outside. With lo at 200 Hz, the bin at 187.5 Hz gets (236.25 - 200)
            // / 52 = 0.70.
            if (f < loHz)
                t = (1.26 * f - loHz) / (0.26 * loHz);
            else if (f > hiHz)
                t = (1.26 * hiHz - f) / (0.26 * hiHz);
            t = std::clamp (t, 0.0, 1.0);
            // Only the excess over mean plus threshold counts. A bin 20 dB above its mean with a
            // threshold of 5.5 has 14.5 dB excess, is held at 12, and at amount 0.8 is cut by 9.6
            // dB.
            cut[(size_t) k] = std::clamp (level[(size_t) k] - mean - threshold, 0.0, 12.0) * amount * t;
        }
        // This needs a pass of its own because each bin reads the raw cut of the bin above it. The
        // weights add up to 1, so the spreading cannot exceed the limit.
        for (int k = 1; k <= half - 1; ++k)
        {
            const float s = (float) (0.25 * cut[(size_t) k - 1] + 0.5 * cut[(size_t) k] + 0.25 * cut[(size_t) k + 1]);
            // The coefficient is the share of the remaining distance that is kept, with attack
            // while the cut deepens and release while it recedes. Falling from 6 dB towards 0 with
            // a coefficient of 0.5 leaves 3 dB after one frame.
            smoothed[(size_t) k] = s + (smoothed[(size_t) k] - s) * (s > smoothed[(size_t) k] ? attack : release);
        }
        for (int c = 0; c < 2; ++c)
        {
            auto& x = spectrum[c];
            if (processed[c])
                for (int k = 1; k <= half - 1; ++k)
                    if (smoothed[(size_t) k] >= 0.01f)
                    {
                        // Real and imaginary parts get the same factor, so only the magnitude
                        // changes; 6 dB gives 0.501. Cuts below 0.01 dB are skipped.
                        const float g = (float) std::pow (10.0, -smoothed[(size_t) k] / 20.0);
                        x[(size_t) (2 * k)] *= g;
                        x[(size_t) (2 * k + 1)] *= g;
                    }
            // The upper half is rebuilt as the complex conjugate of the lower, so it carries the
            // same gains and the spectrum still describes a real signal.
            for (int j = 1; j < half; ++j)
            {
                x[(size_t) (2 * (n - j))] = x[(size_t) (2 * j)];
                x[(size_t) (2 * (n - j) + 1)] = -x[(size_t) (2 * j + 1)];
            }
            fft.performRealOnlyInverseTransform (x.data());
            // The factor 0.5 cancels the sum of 2 from the four overlapping squared windows, so an
            // uncut frame sequence returns the input at its original level.
            for (int i = 0; i < n; ++i)
                accum[c][(size_t) ((position + i) % n)] += x[(size_t) i] * window[(size_t) i] * 0.5f;
        }
    }

    // Always on from the start: the fade opens after n + hop samples.
    void process (float* a, float* b, int count)
    {
        float* x[2] = { a, b };
        for (int i = 0; i < count; ++i)
        {
            float dry[2], wet[2];
            for (int c = 0; c < 2; ++c)
            {
                // The slot is read before it is overwritten, and what it holds was written n
                // samples ago. That is the whole dry delay.
                dry[c] = ring[c][(size_t) position];
                ring[c][(size_t) position] = x[c][i];
                wet[c] = accum[c][(size_t) position];
                // A slot is cleared as soon as it is played, so that later frames add into an
                // empty one.
                accum[c][(size_t) position] = 0.0f;
            }
            // Advance before running a frame, since frame takes position as the oldest sample and
            // the next one to play. This lines the processed signal up with the dry one.
            position = (position + 1) % n;
            if (++counter >= hop)
            {
                counter = 0;
                frame();
            }
            // Counts up to n + hop and stays there. At 2048 and 512 the 2560th sample is the first
            // with a fade above zero, at 1/512.
            primed = std::min (primed + 1, n + hop);
            if (primed >= n + hop)
                fade = std::min (1.0f, fade + 1.0f / (float) hop);
            for (int c = 0; c < 2; ++c)
                x[c][i] = (fade > 0.0f && processed[c]) ? dry[c] + (wet[c] - dry[c]) * fade : dry[c];
        }
    }

    // Members are initialised in the order they are declared, and order, n, hop and fft each build
    // on an earlier one, so this sequence must be kept.
    double fs;
    int order, n, hop;
    juce::dsp::FFT fft;
    float loHz, hiHz;
    bool processed[2];
    float amount = 0, threshold = 0, focus = 0, attack = 0, release = 0;
    // smoothed is the only spectrum kept between frames, and a single copy serves both channels.
    std::vector<float> window, ring[2], accum[2], smoothed;
    int position = 0, counter = 0, primed = 0;
    float fade = 0.0f;
};
} // namespace

TEST (ResonanceTamer, MatchesThePlainAlgorithmForEveryChannelMode)
{
    // Different material in the two channels, so a mixed-up or swapped channel cannot hide.
    // A narrow range with the widest neighbourhood reads only a few bins' levels; a range reaching the
    // top of the spectrum reads nearly all of them.
    struct Case
    {
        double fs;
        int channel;
        float lo, hi, focus;
    };
    const Case cases[] = {
        { 48000.0, 0, 200.0f, 12000.0f, 50.0f },
        { 48000.0, 1, 200.0f, 12000.0f, 50.0f },
        { 48000.0, 2, 200.0f, 12000.0f, 50.0f },
        { 96000.0, 0, 200.0f, 12000.0f, 50.0f },
        { 48000.0, 0, 2000.0f, 4000.0f, 0.0f },
        { 96000.0, 1, 20.0f, 20000.0f, 100.0f },
    };
    for (const Case& c : cases)
    {
        Settings s;
        s.amount = 80.0f;
        s.speed = 70.0f;
        s.channel = c.channel;
        s.lo = c.lo;
        s.hi = c.hi;
        s.focus = c.focus;
        ResonanceTamer t;
        configure (t, c.fs, s);
        // Mode 0 processes both channels, 1 only the first and 2 only the second, which is why
        // each flag excludes the other channel's mode.
        PlainTamer plain (t, c.fs, s.lo, s.hi, c.channel != 2, c.channel != 1);

        const int n = t.getLatencySamples();
        const int total = 14 * n;
        const auto a0 = toneInNoise (total, 1000.0, c.fs, 0.3, 0.05, 21);
        const auto b0 = toneInNoise (total, 3150.0, c.fs, 0.2, 0.08, 22);
        auto a = a0, b = b0, pa = a0, pb = b0;
        // Blocks of 97 do not divide the hop of 512 (5 x 97 + 27), so frames fall due in the
        // middle of a call.
        run (t, a, b, true, 97);
        runBlocks (pa, pb, 97, [&] (float* x, float* y, int count) { plain.process (x, y, count); });

        double worst = 0.0, removed = 0.0;
        for (int i = 2 * n; i < total; ++i)
        {
            worst = std::max ({ worst, (double) std::abs (a[(size_t) i] - pa[(size_t) i]), (double) std::abs (b[(size_t) i] - pb[(size_t) i]) });
            // Sums how far the plain output departs from the delayed input. Without this, two
            // outputs that both did nothing would count as a match.
            removed += std::abs ((double) pa[(size_t) i] - a0[(size_t) (i - n)]) + std::abs ((double) pb[(size_t) i] - b0[(size_t) (i - n)]);
        }
        EXPECT_LT (worst, 2e-6) << c.fs << " Hz, channel mode " << c.channel << ", range " << c.lo << "-" << c.hi;
        EXPECT_GT (removed / total, 1e-3) << "the plain algorithm cut nothing, so the comparison shows nothing";
    }
}

TEST (ResonanceTamer, CutToGainMatchesTheLibraryPower)
{
    double worst = 0.0;
    // 12 dB is the deepest cut the algorithm can ask for, so the sweep covers every value that
    // reaches the conversion.
    for (double db = 0.0; db <= 12.0; db += 0.0005)
    {
        const double want = std::pow (10.0, -db / 20.0);
        // Dividing by the wanted gain makes the error relative, so the limit is as strict at 12
        // dB, where the gain is 0.251, as it is near 1.
        worst = std::max (worst, std::abs ((double) fastmath::cutToGain ((float) db) - want) / want);
    }
    EXPECT_LT (worst, 5e-7);
}
