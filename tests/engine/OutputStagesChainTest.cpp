// The EQ, clipper and limiter as the processor drives them: parameters through the tree, switches
// and channel choices from the dispatch, and the whole block path for the limiter's ceiling.

#include "engine/KaldraMasterProcessor.h"
#include "support/ProcessorHarness.h"
#include "engine/Parameters.h"
#include "TestSignals.h"

#include <ebur128.h>
#include <gtest/gtest.h>

using kaldra::KaldraMasterProcessor;
using kaldra::ModuleType;
using namespace testsignals;

namespace
{
constexpr double fs = 48000.0;
constexpr int block = 512;

void setParam (KaldraMasterProcessor& p, const juce::String& id, float plainValue)
{
    kaldra::test::setPlain (p, id, plainValue);
}

// Refreshes the modules before every block, so a switch or channel choice set just ahead of the
// call holds from the first sample. The signal is overwritten in place. The last block may be
// short: 24000 samples give 46 full blocks of 512 and one of 448.
void runSlot (KaldraMasterProcessor& p, int type, Stereo& s)
{
    for (size_t offset = 0; offset < s.size(); offset += block)
    {
        const int n = (int) std::min<size_t> (block, s.size() - offset);
        p.updateModulesFromParameters();
        p.processModule (type, s.left.data() + offset, s.right.data() + offset, n);
    }
}

// The input is left alone and the result comes back without latency compensation, so it starts
// with the chain's delay. Both channels are filled in full after each resize, because setSize is
// told neither to keep nor to clear the old content.
Stereo runProcessor (KaldraMasterProcessor& p, const Stereo& in)
{
    Stereo out = in;
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    for (size_t offset = 0; offset < in.size(); offset += block)
    {
        const int n = (int) std::min<size_t> (block, in.size() - offset);
        buffer.setSize (2, n, false, false, true);
        buffer.copyFrom (0, 0, in.left.data() + offset, n);
        buffer.copyFrom (1, 0, in.right.data() + offset, n);
        p.processBlock (buffer, midi);
        std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + n, out.left.begin() + (long) offset);
        std::copy (buffer.getReadPointer (1), buffer.getReadPointer (1) + n, out.right.begin() + (long) offset);
    }
    return out;
}

// libebur128 takes interleaved samples but counts frames, so s.size() is passed although the
// buffer holds twice as many floats. Peaks come back as linear values per channel; the louder one
// is turned into dB, where 1.0 reads 0 dB.
double ebuTruePeakDb (const Stereo& s)
{
    auto* st = ebur128_init (2, (unsigned long) fs, EBUR128_MODE_TRUE_PEAK);
    std::vector<float> interleaved (s.size() * 2);
    for (size_t i = 0; i < s.size(); ++i)
    {
        interleaved[2 * i] = s.left[i];
        interleaved[2 * i + 1] = s.right[i];
    }
    ebur128_add_frames_float (st, interleaved.data(), s.size());
    double a = 0.0, b = 0.0;
    ebur128_true_peak (st, 0, &a);
    ebur128_true_peak (st, 1, &b);
    ebur128_destroy (&st);
    return toDb (std::max (a, b));
}
} // namespace

TEST (OutputStagesInChain, ReportedLatencyIncludesClipperAndLimiter)
{
    KaldraMasterProcessor p;
    p.prepareToPlay (fs, block);
    EXPECT_EQ (p.chain.maximizer.getLatencySamples(), 319);
    EXPECT_GT (p.chain.clipper.getLatencySamples(), 0);
    // The host gets one figure for the whole chain, so it has to be the sum over the modules that
    // delay; a missing share would put the track out of line with the others.
    EXPECT_EQ (p.getLatencySamples(), p.chain.exciter.getLatencySamples() + p.chain.clipper.getLatencySamples() + p.chain.maximizer.getLatencySamples()
                                          + p.chain.resonance.getLatencySamples() + p.chain.tape.getLatencySamples());
    // The limiter's share is the same in every mode.
    for (int mode = 0; mode < 6; ++mode)
    {
        setParam (p, "max_mode", (float) mode);
        p.updateModulesFromParameters();
        EXPECT_EQ (p.chain.maximizer.getLatencySamples(), 319) << mode;
    }
}

TEST (OutputStagesInChain, EqSwitchOffLeavesTheBlockAndParametersReachTheBands)
{
    KaldraMasterProcessor p;
    p.prepareToPlay (fs, block);
    setParam (p, kaldra::eqBandParamID (2, "gain"), 12.0f); // band 3: bell at 250 Hz, Q 1
    setParam (p, "eq_on", 0.0f);
    const auto in = sine (24000, 250.0, fs, 0.1);
    auto s = in;
    runSlot (p, ModuleType::eq, s);
    EXPECT_EQ (s.left, in.left);
    EXPECT_EQ (s.right, in.right);

    setParam (p, "eq_on", 1.0f);
    // s still equals the input here, since the off pass was just checked to leave it untouched.
    runSlot (p, ModuleType::eq, s);
    double peak = 0.0;
    // The first 12000 samples, a quarter of a second, are skipped so the filter's start-up does
    // not count. A 12 dB boost lifts the 0.1 tone to about 0.398.
    for (size_t i = 12000; i < s.size(); ++i)
        peak = std::max (peak, (double) std::abs (s.left[i]));
    EXPECT_NEAR (toDb (peak / 0.1), 12.0, 0.05);

    // Band 3 dynamic from its parameters: a -20 dB tone with threshold -40 and range -6 takes the full range.
    setParam (p, kaldra::eqBandParamID (2, "dyn"), 1.0f);
    setParam (p, kaldra::eqBandParamID (2, "thresh"), -40.0f);
    setParam (p, kaldra::eqBandParamID (2, "range"), -6.0f);
    // Start again from the 0.1 tone: the boosted signal now in s sits near -8 dB, not at the -20
    // dB this check is worked out for.
    s = in;
    runSlot (p, ModuleType::eq, s);
    EXPECT_NEAR (p.chain.eq.dynamicGainDb[2].exchange (0.0f), -6.0f, 0.05f);
}

TEST (OutputStagesInChain, ClipperOffIsAPureDelayAndSideChoiceKeepsMid)
{
    KaldraMasterProcessor p;
    p.prepareToPlay (fs, block);
    // Strong settings are loaded while clip_on keeps its default, which this test takes to be off;
    // any clipping that leaked through would break the exact comparison below.
    setParam (p, "clip_drive", 12.0f);
    setParam (p, "clip_ceiling", -6.0f);
    const int latency = p.chain.clipper.getLatencySamples();
    const auto in = whiteNoise (8000, 0.9, 21);
    auto s = in;
    runSlot (p, ModuleType::clip, s);
    for (size_t i = 0; i < in.size(); ++i)
    {
        ASSERT_EQ (s.left[i], i < (size_t) latency ? 0.0f : in.left[i - (size_t) latency]) << i;
        ASSERT_EQ (s.right[i], i < (size_t) latency ? 0.0f : in.right[i - (size_t) latency]) << i;
    }
    EXPECT_EQ (p.chain.clipper.overDb.load(), 0.0f);

    // "Side": a purely mid signal comes out as the delayed input (near float rounding of the coding).
    setParam (p, "clip_on", 1.0f);
    setParam (p, "clip_chan", 2.0f);
    const auto mono = sine (8000, 300.0, fs, 0.9);
    auto m = mono;
    runSlot (p, ModuleType::clip, m);
    // The start at 600 must not fall below the latency, as the unsigned index would wrap; it also
    // skips what the delay still holds from the noise run.
    for (size_t i = 600; i < mono.size(); ++i)
        ASSERT_NEAR (m.left[i], mono.left[i - (size_t) latency], 1e-6f) << i;

    // "Stereo": the same tone is driven into the -6 dB ceiling.
    setParam (p, "clip_chan", 0.0f);
    m = mono;
    runSlot (p, ModuleType::clip, m);
    double peak = 0.0;
    for (size_t i = 4000; i < mono.size(); ++i)
        peak = std::max (peak, (double) std::abs (m.left[i]));
    // -6 dB is a peak of about 0.501. Taken as plain gain, 12 dB of drive lifts 0.9 to about 11.1
    // dB, some 17 dB over the ceiling, so the bound of 10 dB on the meter leaves room.
    EXPECT_NEAR (toDb (peak), -6.0, 0.2);
    EXPECT_GT (p.chain.clipper.overDb.exchange (0.0f), 10.0f);
}

TEST (OutputStagesInChain, WholeBlockPathHoldsTheTruePeakCeiling)
{
    // Hot material through processBlock with the factory limiter (true peak on, ceiling -1 dB) and
    // output gain 0 dB, with and without the clipper and the limiter drive in front.
    struct Case
    {
        bool clipOn;
        float thresholdDb;
        int quality;
        int mode;
    };
    const Case cases[] = { { false, 0.0f, 0, 0 }, { true, -6.0f, 0, 2 }, { false, -12.0f, 2, 5 }, { true, 0.0f, 1, 3 } };
    for (const auto& c : cases)
    {
        // A new processor per case keeps one case's delayed audio and gain reduction out of the
        // next.
        KaldraMasterProcessor p;
        p.prepareToPlay (fs, block);
        setParam (p, "clip_on", c.clipOn ? 1.0f : 0.0f);
        // A ceiling above full scale lets peaks past 0 dB through, so the limiter still has work
        // to do.
        setParam (p, "clip_ceiling", 3.0f);
        setParam (p, "max_threshold", c.thresholdDb);
        setParam (p, "max_quality", (float) c.quality);
        setParam (p, "max_mode", (float) c.mode);
        auto in = musicLike ((int) fs, fs, 1.5, 8);
        const auto noise = whiteNoise ((int) fs, 0.3, 9);
        for (size_t i = 0; i < in.size(); ++i)
        {
            in.left[i] += noise.left[i];
            in.right[i] += noise.right[i];
        }
        const auto out = runProcessor (p, in);
        EXPECT_LE (ebuTruePeakDb (out), -1.0 + 0.1) << "clip " << c.clipOn << " threshold " << c.thresholdDb << " mode " << c.mode;
        // Without this the ceiling check could pass on material too quiet to be limited.
        EXPECT_GT (p.chain.maximizer.gainReductionDb.exchange (0.0f), 1.0f);
    }
}
