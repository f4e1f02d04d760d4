/*
 * Runs the whole processor on generated programme material and checks what a host relies on:
 * reported latency, bit-exact output whatever the call sizes, gain ramps, published peaks and the
 * floating-point mode. Most tests set parameters, call prepareToPlay, push audio through
 * processBlock or the render helper, and compare with the input delayed by the reported latency or
 * with a second run. The order matters: a gain set before prepareToPlay applies from the first
 * sample, while one set afterwards ramps in over 50 ms.
 */
#include "support/ProcessorHarness.h"

#include <juce_dsp/juce_dsp.h>
#include <array>
#include <cmath>
#include <functional>
#if defined(__SSE2__)
#include <immintrin.h>
#endif

using kaldra::KaldraMasterProcessor;
using namespace kaldra::test;

namespace
{
// These rates cover the three FFT sizes in expectedLatency: 2048 for the first two, 4096 at 96 kHz
// and 8192 at 192 kHz.
constexpr double rates[] = { 44100.0, 48000.0, 96000.0, 192000.0 };

// Latency of the framework's 2x/4x half-band oversamplers, asked of the framework itself.
int oversamplerLatency (int stages)
{
    // The stage count is an exponent, so 1 means 2x and 2 means 4x. The last argument asks for
    // whole-sample latency, so the rounding below only removes float residue.
    juce::dsp::Oversampling<float> os (2, (size_t) stages, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, true);
    os.initProcessing (512);
    return (int) std::lround (os.getLatencyInSamples());
}

int expectedLatency (double rate)
{
    // 6 ms of lookahead and the true-peak reading's centre 32 samples back, less one.
    const int lookahead = juce::jmax ((int) std::lround (0.006 * rate), 8) + 31;
    // At 48 kHz the lookahead part is 288 + 31 = 319 samples and the FFT adds 2048, which makes
    // 2367 before the two 2x oversamplers and the one 4x oversampler are counted.
    const int fft = rate <= 50000.0 ? 2048 : (rate <= 100000.0 ? 4096 : 8192);
    return 2 * oversamplerLatency (1) + oversamplerLatency (2) + lookahead + fft;
}

// Compares with exact equality and expects zeros until the latency has passed. A NaN in the output
// differs from everything and so counts as a mismatch. Only the first three are printed, so a
// broken chain does not flood the log, but the total is still reported.
void expectDelayedCopy (const juce::AudioBuffer<float>& in, const juce::AudioBuffer<float>& out, int latency, const std::string& what)
{
    int mismatches = 0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < out.getNumSamples(); ++i)
        {
            const float expected = i >= latency ? in.getSample (ch, i - latency) : 0.0f;
            if (out.getSample (ch, i) != expected && mismatches++ < 3)
                ADD_FAILURE() << what << ": ch " << ch << " sample " << i << " got " << out.getSample (ch, i) << " want " << expected;
        }
    EXPECT_EQ (mismatches, 0) << what;
}
} // namespace

TEST (BlockProcessing, LatencyFollowsTheRateOnly)
{
    for (double rate : rates)
    {
        KaldraMasterProcessor p;
        p.prepareToPlay (rate, 512);
        EXPECT_EQ (p.getLatencySamples(), expectedLatency (rate)) << rate;
        EXPECT_EQ (p.computeTotalLatency(), p.getLatencySamples());

        // Switches and limiter modes never move the latency.
        for (auto& id : moduleSwitchIds())
            setPlain (p, id, 1.0f);
        setPlain (p, "max_mode", 5.0f);
        setPlain (p, "max_quality", 2.0f);
        // Preparing again gives the processor the chance to recompute its latency with the modules
        // on, so a dependence on the switches would show here.
        p.prepareToPlay (rate, 512);
        EXPECT_EQ (p.getLatencySamples(), expectedLatency (rate)) << rate;
    }
}

TEST (BlockProcessing, SmallHostBlocksArePreparedAsThirtyTwo)
{
    KaldraMasterProcessor p;
    p.prepareToPlay (48000.0, 16);
    EXPECT_EQ (p.maxBlockSize, 32);
}

TEST (BlockProcessing, DryDelayLengthTable)
{
    const struct
    {
        double rate;
        int length;
    } cases[] = {
        { 8000, 32768 },
        { 22050, 32768 },
        { 32000, 32768 },
        { 44100, 65536 },
        { 48000, 65536 },
        { 88200, 65536 },
        { 96000, 65536 },
        { 176400, 131072 },
        { 192000, 131072 },
    };
    // One instance is prepared again for each rate, so the length has to follow the newest rate
    // and not stay at the first one.
    KaldraMasterProcessor p;
    for (auto c : cases)
    {
        p.prepareToPlay (c.rate, 256);
        EXPECT_EQ (p.listening.dryDelayLength, c.length) << c.rate;
    }
}

TEST (BlockProcessing, NullTestIsBitExactDelay)
{
    for (double rate : rates)
    {
        const auto input = makeProgramme ((int) (rate * 0.25), rate);
        struct Sizes
        {
            const char* name;
            int host;
            int prepared;
        };
        // The last entry calls with eight times the prepared size, so the processor has to cope
        // with calls longer than it was prepared for without changing a bit.
        const Sizes sizes[] = { { "32", 32, 32 }, { "511", 511, 511 }, { "4096 over 512", 4096, 512 } };
        for (auto s : sizes)
        {
            KaldraMasterProcessor p;
            makeTransparent (p);
            p.prepareToPlay (rate, s.prepared);
            const auto out = render (p, input, s.host);
            expectDelayedCopy (input, out, p.getLatencySamples(), std::to_string ((int) rate) + " Hz, blocks " + s.name);
        }

        KaldraMasterProcessor p;
        makeTransparent (p);
        p.prepareToPlay (rate, 1024);
        // The fixed seed repeats the same call sizes on each run, and they stay between 1 and the
        // prepared 1024.
        juce::Random rng (7);
        const auto out = render (p, input, [&rng] { return 1 + rng.nextInt (1024); });
        expectDelayedCopy (input, out, p.getLatencySamples(), std::to_string ((int) rate) + " Hz, random blocks");
    }
}

TEST (BlockProcessing, OneBlockEqualsTwoSlices)
{
    const double rate = 48000.0;
    const auto input = makeProgramme (1000 * 20, rate);
    auto configure = [] (KaldraMasterProcessor& p) {
        for (auto& id : moduleSwitchIds())
            setPlain (p, id, 1.0f);
        setPlain (p, "input_gain", 3.0f);
    };
    // Both are prepared for 512, so a call of 1000 is longer than the prepared size. The second
    // processor gets the same audio as calls of 512 and 488, and state carried between calls must
    // come out identical in both, with the switched modules on.
    KaldraMasterProcessor whole, split;
    configure (whole);
    configure (split);
    whole.prepareToPlay (rate, 512);
    split.prepareToPlay (rate, 512);
    const auto a = render (whole, input, 1000);
    int toggle = 0;
    const auto b = render (split, input, [&toggle] { return (toggle++ % 2) == 0 ? 512 : 488; });
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << "ch " << ch << " sample " << i;
}

TEST (BlockProcessing, ExtraChannelsAreClearedAndMonoIsLeftAlone)
{
    KaldraMasterProcessor p;
    p.prepareToPlay (48000.0, 256);
    juce::MidiBuffer midi;

    juce::AudioBuffer<float> four (4, 256);
    for (int ch = 0; ch < 4; ++ch)
        juce::FloatVectorOperations::fill (four.getWritePointer (ch), 0.25f, 256);
    p.processBlock (four, midi);
    for (int ch = 2; ch < 4; ++ch)
        EXPECT_EQ (four.getMagnitude (ch, 0, 256), 0.0f) << ch;

    // Magnitude gives only the largest absolute value, so the last sample is read as well to show
    // that the level still holds at the end of the block.
    juce::AudioBuffer<float> mono (1, 64);
    juce::FloatVectorOperations::fill (mono.getWritePointer (0), 0.5f, 64);
    p.processBlock (mono, midi);
    EXPECT_EQ (mono.getMagnitude (0, 0, 64), 0.5f);
    EXPECT_EQ (mono.getSample (0, 63), 0.5f);
}

// An unprepared processor must write silence over the block; passing the input through would fail
// as well.
TEST (BlockProcessing, ProcessBeforePrepareGivesSilence)
{
    KaldraMasterProcessor p;
    juce::AudioBuffer<float> b (2, 4096);
    juce::FloatVectorOperations::fill (b.getWritePointer (0), 0.7f, 4096);
    juce::FloatVectorOperations::fill (b.getWritePointer (1), -0.7f, 4096);
    juce::MidiBuffer midi;
    p.processBlock (b, midi);
    EXPECT_EQ (b.getMagnitude (0, 4096), 0.0f);
}

TEST (BlockProcessing, NonFiniteInputDoesNotPoisonTheChain)
{
    const double rate = 48000.0;
    KaldraMasterProcessor p;
    for (auto& id : moduleSwitchIds())
        setPlain (p, id, 1.0f);
    p.prepareToPlay (rate, 512);
    const auto input = makeProgramme (512 * 40, rate);
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() };
    for (int b = 0; b < 40; ++b)
    {
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, input, ch, b * 512, 512);
        // NaN goes to channel 0 at sample 100, plus infinity to channel 1 at 101 and minus
        // infinity to channel 0 at 102.
        if (b == 5)
            for (int k = 0; k < 3; ++k)
                block.setSample (k % 2, 100 + k, bad[k]);
        p.processBlock (block, midi);
        // Checking starts one block after the bad samples. With more than 2300 samples of latency
        // their place in the output comes around block 9 or later, so the 40 blocks cover both
        // that moment and whatever recursive state might keep them.
        if (b >= 6)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    ASSERT_TRUE (std::isfinite (block.getSample (ch, i))) << "block " << b << " ch " << ch << " i " << i;
        }
    }
}

TEST (BlockProcessing, GainsRampLinearlyToTheirLevel)
{
    // After the 50 ms ramp, input and output gain scale the delayed input by 10^(dB/20).
    const double rate = 48000.0;
    KaldraMasterProcessor p;
    makeTransparent (p);
    p.prepareToPlay (rate, 512);
    // Set after prepareToPlay on purpose, so both gains start at 1 and ramp to their new levels.
    setPlain (p, "input_gain", -24.0f);
    setPlain (p, "output_gain", 6.0f);
    const auto input = makeProgramme (48000, rate);
    const auto out = render (p, input, 512);
    const int latency = p.getLatencySamples();
    // The two gains add in decibels, -24 + 6 = -18, a factor of about 0.126.
    const float g = std::pow (10.0f, -18.0f / 20.0f);
    // The input gain finishes its ramp after 2400 samples (50 ms at 48 kHz), but that shows at the
    // output only one latency later.
    for (int i = 2400 + latency + 1; i < out.getNumSamples(); ++i)
        ASSERT_NEAR (out.getSample (0, i), input.getSample (0, i - latency) * g, 1e-6f) << i;
    // Halfway through the ramp the gain is halfway between the linear end points.
    // The input gain acts before the latency, the output gain after it.
    auto ramp = [] (float endDb, int index) {
        // The ramp is linear in gain, not in decibels, and sample 2399 is the first at the end
        // value. For -24 dB the end is 0.063, so index 1199 gives about 0.532.
        const float end = std::pow (10.0f, endDb / 20.0f);
        return index >= 2400 ? end : 1.0f + (end - 1.0f) * (float) (index + 1) / 2400.0f;
    };
    for (int k : { 100, 1200, 2000 })
    {
        // An input sample k leaves at latency + k, so the input ramp is read at k and the output
        // ramp at the later index. The latency is over 2300 samples, so for k = 100 the output
        // gain is already at or almost at its full 1.995.
        const int at = latency + k;
        EXPECT_NEAR (out.getSample (0, at), input.getSample (0, k) * ramp (-24.0f, k) * ramp (6.0f, at), 1e-4f) << k;
    }
}

TEST (BlockProcessing, PeaksArePublishedAfterInputGainAndTakenByExchange)
{
    const double rate = 48000.0;
    KaldraMasterProcessor p;
    makeTransparent (p);
    // Set before prepareToPlay, so the gain of about 1.995 is already in force at sample 10 and
    // the peak reads about 0.499.
    setPlain (p, "input_gain", 6.0f);
    p.prepareToPlay (rate, 512);
    juce::AudioBuffer<float> b (2, 512);
    b.clear();
    b.setSample (0, 10, 0.25f);
    b.setSample (1, 20, -0.125f);
    juce::MidiBuffer midi;
    p.processBlock (b, midi);
    const float g = std::pow (10.0f, 6.0f / 20.0f);
    EXPECT_NEAR (p.inputPeak[0].exchange (0.0f), 0.25f * g, 1e-6f);
    // The right channel's sample is negative, so the published peak has to be an absolute value.
    EXPECT_NEAR (p.inputPeak[1].exchange (0.0f), 0.125f * g, 1e-6f);
    // Taking the peak with exchange leaves zero behind, so a later reader sees only peaks that
    // arrived since.
    EXPECT_EQ (p.inputPeak[0].load(), 0.0f);
}

TEST (BlockProcessing, ShortCallsMatchLongOnesThroughSwitches)
{
    // Hosts cut blocks down to a sample at automation points, and short calls take their own paths
    // through the off modules' delays, the meters and the gain stages. Whatever the call sizes, the
    // output and the meters must be bit for bit those of plain 512-sample calls, also while modules
    // fade in and out. Every switch lands on a call boundary of every pattern.
    const double rate = 48000.0;
    const int length = 24000;
    const auto input = makeProgramme (length, rate, 3, 0.5f);
    struct Switch
    {
        int at;
        const char* id;
        float value;
    };
    struct Chain
    {
        const char* name;
        std::function<void (KaldraMasterProcessor&)> configure;
        std::vector<Switch> switches;
    };
    // The inner lambda copies the list of ids because it runs long after this call has returned.
    // The ids are string literals, so the pointers in it stay valid.
    const auto switchOn = [] (std::vector<const char*> ids) {
        return [ids] (KaldraMasterProcessor& p) {
            for (auto* id : ids)
                setPlain (p, id, 1.0f);
        };
    };
    const std::vector<Chain> chains {
        { "default", [] (KaldraMasterProcessor&) {}, {} },
        { "default with the clipper", switchOn ({ "clip_on" }), {} },
        { "exciter off and on", switchOn ({ "exc_on" }), { { 6000, "exc_on", 0.0f }, { 15000, "exc_on", 1.0f } } },
        { "tape off, low end on and off", switchOn ({ "tape_on" }), { { 6000, "tape_on", 0.0f }, { 9000, "le_on", 1.0f }, { 15000, "le_on", 0.0f } } },
        { "everything off, limiter back on", [] (KaldraMasterProcessor& p) { makeTransparent (p); }, { { 12000, "max_on", 1.0f }, { 12000, "input_gain", 6.0f } } },
    };

    struct Pattern
    {
        const char* name;
        std::function<int (int)> size; // call size for the call starting at the given sample
    };
    // The first pattern is the reference for the others. The mixed one depends only on the
    // position, so it repeats exactly: it starts with 4 samples at 0, then 32 at 4, then 16 at 36.
    const std::vector<Pattern> patterns {
        { "512", [] (int) { return 512; } },
        { "1", [] (int) { return 1; } },
        { "3", [] (int) { return 3; } },
        { "mixed 1 to 40", [] (int at) { return 1 + (at * 7 + 3) % 40; } },
    };

    for (const auto& chain : chains)
    {
        std::vector<juce::AudioBuffer<float>> outputs;
        std::vector<std::array<float, 4>> meters;
        for (const auto& pattern : patterns)
        {
            KaldraMasterProcessor p;
            chain.configure (p);
            p.prepareToPlay (rate, 512);
            // A copy of the input that is processed in place, so each pattern starts from the same
            // samples.
            juce::AudioBuffer<float> out (input);
            juce::MidiBuffer midi;
            int pos = 0;
            while (pos < length)
            {
                // Applied before the call that starts at this position; two switches at the same
                // position both take effect here.
                for (const auto& s : chain.switches)
                    if (s.at == pos)
                        setPlain (p, s.id, s.value);
                int n = juce::jmin (pattern.size (pos), length - pos);
                // Shortens the call so that it ends on the next switch. With 512-sample calls and
                // a switch at 6000, the call at 5632 gets 368 samples. Only later switches count,
                // so n stays at least 1 and the loop always advances.
                for (const auto& s : chain.switches)
                    if (s.at > pos)
                        n = juce::jmin (n, s.at - pos);
                // The view refers to the samples of out from pos onwards without copying them, so
                // processBlock writes its result directly into place.
                juce::AudioBuffer<float> view (out.getArrayOfWritePointers(), 2, pos, n);
                p.processBlock (view, midi);
                pos += n;
            }
            outputs.push_back (out);
            meters.push_back ({ p.outputMeter.truePeakMax.load(), p.outputMeter.momentaryLufs.load(),
                                p.inputMeter.truePeakMax.load(), p.inputMeter.shortTermLufs.load() });
        }

        const auto& plain = outputs.front();
        // Without this a chain that gave only silence would pass, since silence matches for every
        // call size. The second half is used because the last chain turns its limiter on at 12000.
        EXPECT_GT (plain.getMagnitude (0, length / 2, length / 2), 0.05f) << chain.name; // something came through
        for (size_t k = 1; k < patterns.size(); ++k)
        {
            int mismatches = 0;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < length; ++i)
                    if (outputs[k].getSample (ch, i) != plain.getSample (ch, i) && mismatches++ < 3)
                        ADD_FAILURE() << chain.name << ", calls of " << patterns[k].name << ": ch " << ch << " sample " << i << ": " << outputs[k].getSample (ch, i) << " against " << plain.getSample (ch, i);
            EXPECT_EQ (mismatches, 0) << chain.name << ", calls of " << patterns[k].name;
            EXPECT_EQ (meters[k], meters.front()) << chain.name << ", calls of " << patterns[k].name;
        }
    }
}

#if defined(__SSE2__)
TEST (BlockProcessing, LeavesTheHostsFloatingPointModeAsItFoundIt)
{
    // The call flushes denormals for itself, writing the control register only when the host has
    // not: either way the host gets its own mode back (the sticky exception flags aside).
    constexpr unsigned int flush = 0x8040, exceptionFlags = 0x3f;
    const unsigned int original = _mm_getcsr();
    KaldraMasterProcessor p;
    p.prepareToPlay (48000.0, 64);
    const auto input = makeProgramme (64, 48000.0);
    // The host modes are neither bit, both bits, and flush-to-zero alone. The last one shows that
    // a half-set mode also comes back unchanged.
    for (unsigned int hostMode : { original & ~flush, original | flush, (original & ~flush) | 0x8000u })
    {
        _mm_setcsr (hostMode);
        for (int block : { 1, 64 })
            render (p, input, block);
        const unsigned int after = _mm_getcsr();
        // Put back before the check, so the test framework and later tests do not run in the mode
        // under test.
        _mm_setcsr (original);
        EXPECT_EQ (after & ~exceptionFlags, hostMode & ~exceptionFlags) << std::hex << hostMode;
    }
}
#endif
