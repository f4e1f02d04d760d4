/*
 * Exercises a two-sided fade between a delayed dry signal and a processed one, and the
 * oversampling stage that has such a fade inside. For the fade, prepare fixes the latency; each
 * block then goes through pushDry while it is still dry and through mix with one on/off target per
 * side, or through passDelayed alone when nothing is processed. The stage does the whole round in
 * one process call and hands the upsampled samples to a kernel. Expected values mostly come from
 * indexing the input by the latency, so alignment is checked to the sample.
 */
#include "engine/BypassCrossfade.h"
#include "engine/OversampledStage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace kaldra;

namespace
{
// Runs a signal through the crossfade in blocks, with the "processed" signal given by a function
// of the input index (standing in for a module's output), and the targets by a function of the block start.
template <typename Processed, typename Targets>
void runCrossfade (BypassCrossfade& x, const std::vector<float>& in, std::vector<float>& outFirst, std::vector<float>& outSecond,
                   int block, Processed processed, Targets targets)
{
    outFirst.assign (in.size(), 0.0f);
    outSecond.assign (in.size(), 0.0f);
    for (size_t start = 0; start < in.size(); start += (size_t) block)
    {
        const int n = (int) std::min ((size_t) block, in.size() - start);
        std::vector<float> a (in.begin() + (long) start, in.begin() + (long) start + n), b = a;
        // pushDry has to see the input before the loop below overwrites a and b, because mix works
        // in the same two buffers and can take the dry signal only from what was pushed.
        x.pushDry (a.data(), b.data(), n);
        for (int i = 0; i < n; ++i)
            a[(size_t) i] = b[(size_t) i] = processed ((int) start + i);
        bool onA = false, onB = false;
        // Targets are asked for once per block, so a switch that falls inside a block takes effect
        // at the start of the next one.
        targets ((int) start, onA, onB);
        x.mix (a.data(), b.data(), n, onA, onB);
        std::copy (a.begin(), a.end(), outFirst.begin() + (long) start);
        std::copy (b.begin(), b.end(), outSecond.begin() + (long) start);
    }
}

// Counts up from 1, so no sample equals the zeros that come out before the delay has filled, and
// no two samples are alike: a delay wrong by one sample cannot pass an exact comparison.
std::vector<float> ramp (int n)
{
    std::vector<float> v ((size_t) n);
    for (int i = 0; i < n; ++i)
        v[(size_t) i] = (float) (i + 1);
    return v;
}
} // namespace

TEST (BypassCrossfade, StartsAtItsFirstTargetWithoutAFade)
{
    struct Case
    {
        int latency;
        bool on;
    };
    for (const auto& c : { Case { 0, true }, Case { 7, true }, Case { 0, false }, Case { 7, false }, Case { 300, false } })
    {
        BypassCrossfade x;
        x.prepare (c.latency, 64, 48000.0);
        std::vector<float> a, b;
        const auto in = ramp (1000);
        // The constant -5 occurs neither in the ramp nor in the lead-in zeros, so even one blended
        // sample would show.
        runCrossfade (
            x, in, a, b, 64, [] (int) { return -5.0f; }, [&] (int, bool& p, bool& q) { p = q = c.on; });
        for (size_t i = 0; i < in.size(); ++i)
        {
            const float dryDelayed = (int) i >= c.latency ? in[i - (size_t) c.latency] : 0.0f;
            ASSERT_EQ (a[i], c.on ? -5.0f : dryDelayed) << "latency " << c.latency << " at " << i;
            ASSERT_EQ (b[i], a[i]);
        }
    }
}

TEST (BypassCrossfade, FadesLinearlyOverEightMilliseconds)
{
    // At 48 kHz the fade is 384 samples: with a silent dry signal and a processed signal of 1,
    // the output is the fade gain itself.
    for (int block : { 32, 100, 512 })
    {
        BypassCrossfade x;
        x.prepare (5, 512, 48000.0);
        const int switchAt = 1024;
        std::vector<float> silent (4096, 0.0f), a, b;
        runCrossfade (
            x, silent, a, b, block, [] (int) { return 1.0f; },
            [&] (int start, bool& p, bool& q) { p = start >= switchAt; q = false; });
        // Rounds up to a block start: with blocks of 100, (1024 + 99) / 100 gives 11 and the fade
        // begins at 1100, while 32 and 512 divide 1024 and begin right there.
        const int onBlock = ((switchAt + block - 1) / block) * block; // first block starting at or after the switch
        for (int i = 0; i < (int) a.size(); ++i)
        {
            // The first sample of the fade already has gain 1/384, and sample onBlock + 383 is the
            // first at full gain. The tolerance leaves room for rounding in the gain steps.
            const float expected = i < onBlock ? 0.0f : std::min (1.0f, (float) (i - onBlock + 1) / 384.0f);
            ASSERT_NEAR (a[(size_t) i], expected, 1e-4f) << "block " << block << " at " << i;
            ASSERT_EQ (b[(size_t) i], 0.0f);
        }
        // Compared exactly: a finished fade must land on its end value, not merely close to it.
        EXPECT_EQ (x.getFadeGain (0), 1.0f);
        EXPECT_EQ (x.getFadeGain (1), 0.0f);
    }
}

TEST (BypassCrossfade, FadeOutReturnsToTheAlignedDrySignal)
{
    const int latency = 13;
    BypassCrossfade x;
    x.prepare (latency, 256, 44100.0);
    const auto in = ramp (6000);
    std::vector<float> a, b;
    // Processed = the input delayed by the latency, as a transparent module would give:
    // every mix of the two must then equal it exactly, during the fade too.
    runCrossfade (
        x, in, a, b, 256, [&] (int i) { return i >= latency ? in[(size_t) (i - latency)] : 0.0f; },
        [] (int start, bool& p, bool& q) { p = start < 2048; q = start >= 1024; });
    for (size_t i = 0; i < in.size(); ++i)
    {
        const float aligned = (int) i >= latency ? in[i - latency] : 0.0f;
        // The tolerance grows with the sample, so rounding in the mix is allowed for at 5987 as it
        // is at 1. In the lead-in, where aligned is 0, it is zero too and the output must be
        // exactly silent.
        ASSERT_NEAR (a[i], aligned, aligned * 1e-6f) << i;
        ASSERT_NEAR (b[i], aligned, aligned * 1e-6f) << i;
    }
    EXPECT_EQ (x.getFadeGain (0), 0.0f);
    EXPECT_EQ (x.getFadeGain (1), 1.0f);
    EXPECT_TRUE (x.isAudible());
}

TEST (BypassCrossfade, DelayHoldsAcrossRingWraps)
{
    // Ring length is a power of two just above latency + block: many wraps, landing inside blocks of
    // every size, must keep the delay exact.
    for (int block : { 1, 7, 16 })
        for (int latency : { 0, 1, 15, 16, 17, 500 })
        {
            BypassCrossfade x;
            x.prepare (latency, 16, 48000.0);
            const auto in = ramp (3000);
            std::vector<float> a, b;
            runCrossfade (
                x, in, a, b, block, [] (int) { return 0.0f; }, [] (int, bool& p, bool& q) { p = q = false; });
            // The processed signal is 0 and the ramp never is, so a match can only come from the
            // dry path.
            for (size_t i = (size_t) latency; i < in.size(); ++i)
                ASSERT_EQ (a[i], in[i - (size_t) latency]) << "block " << block << ", latency " << latency << " at " << i;
        }
}

TEST (BypassCrossfade, PassDelayedIsTheDelayedInputInCallsOfEverySize)
{
    // Short calls take a per-sample path, longer ones the ring copies; calls of changing size switch
    // between them mid-stream. Both channels must come out exactly the input latency samples back.
    for (int latency : { 0, 1, 15, 17, 500 })
        for (int pattern : { 1, 15, 16, 40, 0 })
        {
            BypassCrossfade x;
            x.prepare (latency, 64, 48000.0);
            const auto in = ramp (4000);
            // Used by pattern 0 alone, which gives 1, 14, 27, 40, 53 and then, as 65 wraps at 64,
            // 2. Since 13 and 64 share no factor, 64 calls in a row bring each size once.
            int call = 0;
            for (size_t start = 0; start < in.size();)
            {
                // Pattern 0 cycles through 1 to 64 samples.
                const int size = pattern > 0 ? pattern : 1 + (call++ * 13) % 64;
                const int n = (int) std::min ((size_t) size, in.size() - start);
                std::vector<float> a (in.begin() + (long) start, in.begin() + (long) start + n), b (a);
                // The second side is the first negated, so swapped or shared channels would show.
                for (auto& v : b)
                    v = -v;
                x.passDelayed (a.data(), b.data(), n);
                for (int i = 0; i < n; ++i)
                {
                    // Must be signed: in the lead-in it is negative, where an unsigned value would
                    // wrap to a huge index and still pass the check for source >= 0.
                    const long source = (long) start + i - latency;
                    const float expected = source >= 0 ? in[(size_t) source] : 0.0f;
                    ASSERT_EQ (a[(size_t) i], expected) << "latency " << latency << ", pattern " << pattern << " at " << start + (size_t) i;
                    ASSERT_EQ (b[(size_t) i], -expected) << "latency " << latency << ", pattern " << pattern << " at " << start + (size_t) i;
                }
                start += (size_t) n;
            }
            // No mix has run here, so passDelayed by itself must leave the fade settled at off.
            EXPECT_TRUE (x.isSettledAt (false));
        }
}

TEST (BypassCrossfade, NegativeLatencyCountsAsZero)
{
    BypassCrossfade x;
    x.prepare (-20, 32, 48000.0);
    EXPECT_EQ (x.getLatency(), 0);
    float a[4] = { 1, 2, 3, 4 }, b[4] = { 5, 6, 7, 8 };
    x.pushDry (a, b, 4);
    float pa[4] = {}, pb[4] = {};
    x.mix (pa, pb, 4, false, false);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (pa[i], a[i]);
        EXPECT_EQ (pb[i], b[i]);
    }
}

//==============================================================================
namespace
{
std::vector<float> sine (int n, double freq, double fs, double amp)
{
    std::vector<float> v ((size_t) n);
    for (int i = 0; i < n; ++i)
        v[(size_t) i] = (float) (amp * std::sin (2.0 * 3.14159265358979323846 * freq * i / fs));
    return v;
}
} // namespace

TEST (OversampledStage, TransparentKernelDelaysByTheReportedLatency)
{
    for (int stages : { 1, 2 })
    {
        OversampledStage stage;
        stage.prepare (stages, 48000.0, 128);
        EXPECT_EQ (stage.getFactor(), 1 << stages);
        const int latency = stage.getLatencySamples();
        EXPECT_GT (latency, 0);

        const auto in = sine (8192, 300.0, 48000.0, 0.5);
        std::vector<float> a = in, b = in;
        int calls = 0;
        for (int start = 0; start < (int) in.size(); start += 128)
            stage.process (a.data() + start, b.data() + start, 128, true, true,
                           [&] (int, float*, int count) { ++calls; EXPECT_EQ (count, 128 << stages); });
        EXPECT_EQ (calls, 2 * 8192 / 128);

        // The reported latency is the best whole-sample alignment of output against input.
        auto error = [&] (int delay) {
            double e = 0.0;
            // Starting at 2048 skips the settling of the filters and keeps i - delay from going
            // below zero.
            for (size_t i = 2048; i < in.size(); ++i)
                e = std::max (e, (double) std::abs (a[i] - in[i - (size_t) delay]));
            return e;
        };
        // At 300 Hz and amplitude 0.5 the sine moves by up to about 0.0196 per sample, so a
        // latency wrong by one could nearly slip under this bound alone. The two comparisons with
        // the neighbouring delays are what pin it down.
        EXPECT_LT (error (latency), 0.02) << stages;
        EXPECT_LT (error (latency), error (latency - 1)) << stages;
        EXPECT_LT (error (latency), error (latency + 1)) << stages;
        for (size_t i = 0; i < in.size(); ++i)
            ASSERT_EQ (a[i], b[i]);
    }
}

TEST (OversampledStage, OffAndFadedOutSkipsTheOversamplerAndPassesTheDelayedInput)
{
    OversampledStage stage;
    stage.prepare (2, 48000.0, 64);
    const int latency = stage.getLatencySamples();
    const auto in = sine (4096, 1000.0, 48000.0, 0.8);
    std::vector<float> a = in, b = in;
    int calls = 0;
    for (int start = 0; start < (int) in.size(); start += 64)
        stage.process (a.data() + start, b.data() + start, 64, false, false, [&] (int, float* x, int count) {
            ++calls;
            for (int i = 0; i < count; ++i)
                x[i] = 0.0f;
        });
    EXPECT_EQ (calls, 0);
    EXPECT_TRUE (stage.isOversamplerIdle());
    for (size_t i = 0; i < in.size(); ++i)
    {
        // Compared exactly, as the skipped path is a plain delay with no filter in it. Its length
        // is the reported latency, so the timing stays the same whether the oversampler runs or
        // not.
        const float expected = (int) i >= latency ? in[i - (size_t) latency] : 0.0f;
        ASSERT_EQ (a[i], expected) << i;
        ASSERT_EQ (b[i], expected) << i;
    }
}

TEST (OversampledStage, RunsWhileFadingOutThenStops)
{
    OversampledStage stage;
    stage.prepare (1, 48000.0, 64);
    std::vector<float> a (64, 0.1f), b (64, 0.1f);
    int calls = 0;
    auto kernel = [&] (int, float*, int) { ++calls; };
    // Only the first side is on, yet the kernel is expected to run for both, hence two calls. This
    // call also sets the fade to its starting point, fully on for that side.
    stage.process (a.data(), b.data(), 64, true, false, kernel);
    EXPECT_EQ (calls, 2);
    // 384 samples of fade at 48 kHz: six blocks of 64 still need the processed signal.
    calls = 0;
    // Ten blocks are 640 samples, more than the 384 of the fade, so the last ones must skip the
    // kernel. The buffers are reused from call to call, since only the calls are counted.
    for (int block = 0; block < 10; ++block)
        stage.process (a.data(), b.data(), 64, false, false, kernel);
    // Six blocks, or seven when float steps leave a hair of gain after the sixth.
    EXPECT_GE (calls, 2 * 6);
    EXPECT_LE (calls, 2 * 7);
    EXPECT_FALSE (stage.getCrossfade().isAudible());
    calls = 0;
    stage.process (a.data(), b.data(), 64, false, false, kernel);
    EXPECT_EQ (calls, 0);
}

TEST (OversampledStage, OneSideOnlyPassesTheOtherSideDelayed)
{
    OversampledStage stage;
    stage.prepare (2, 48000.0, 128);
    const int latency = stage.getLatencySamples();
    const auto in = sine (4096, 440.0, 48000.0, 0.5);
    std::vector<float> a = in, b = in;
    for (int start = 0; start < (int) in.size(); start += 128)
        stage.process (a.data() + start, b.data() + start, 128, false, true, [] (int, float* x, int count) {
            for (int i = 0; i < count; ++i)
                x[i] *= 0.5f;
        });
    for (size_t i = 0; i < in.size(); ++i)
    {
        // The oversampler runs for the sake of the second side, but the first must still come out
        // as an exact delay with no trace of the filters.
        const float delayed = (int) i >= latency ? in[i - (size_t) latency] : 0.0f;
        ASSERT_EQ (a[i], delayed) << i;
    }
    // This side has been through the filters, so it is compared with a tolerance and only after
    // they have settled.
    for (size_t i = 2048; i < in.size(); ++i)
        ASSERT_NEAR (b[i], 0.5f * in[i - (size_t) latency], 0.01f) << i;
}
