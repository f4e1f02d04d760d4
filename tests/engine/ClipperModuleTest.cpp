#include "engine/ClipperModule.h"
#include "TestSignals.h"

#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <limits>

using namespace kaldra;
using namespace testsignals;

namespace
{
// Gains are amplitudes: 6 dB gives 1.995, -6 dB gives 0.501. The two process flags follow the
// channel choice: stereo sets both, mid only the first, side only the second.
ClipperSettings clipSettings (float driveDb, float ceilingDb, float softPercent, int channel = stereo)
{
    ClipperSettings s;
    s.driveGain = std::pow (10.0f, driveDb / 20.0f);
    s.ceilingGain = std::pow (10.0f, ceilingDb / 20.0f);
    // 30 % gives 0.27 and 100 % gives 0.9, so the knee, which starts at (1 - softness) x ceiling,
    // never starts below a tenth of the ceiling.
    s.softness = juce::jlimit (0.0f, 0.9f, softPercent * 0.009f);
    s.processFirst = channel != side;
    s.processSecond = channel != mid;
    return s;
}

struct PreparedClipper
{
    std::unique_ptr<ClipperModule> clip = std::make_unique<ClipperModule>();
    PreparedClipper (double fs, const ClipperSettings& s, int block = 512)
    {
        clip->prepare (fs, block);
        clip->setSettings (s);
    }
    Stereo run (const Stereo& in, bool on, int block = 512)
    {
        return runBlocks (in, block, [&] (float* a, float* b, int n) { clip->process (a, b, n, on); });
    }
};
} // namespace

TEST (ClipperCurve, KnownPoints)
{
    struct Case
    {
        float x;
        float drive;
        float ceiling;
        float softness;
        float expected;
    };
    const float t1 = 0.73f + 0.27f * std::tanh (1.0f);
    const Case cases[] = {
        { 1.5f, 1.0f, 1.0f, 0.0f, 1.0f }, // hard clip lands exactly on the ceiling
        { -1.5f, 1.0f, 1.0f, 0.0f, -1.0f },
        { 0.75f, 2.0f, 1.0f, 0.0f, 1.0f },   // drive first
        { 0.3f, 1.0f, 0.5f, 0.0f, 0.3f },    // below the ceiling a hard clip is linear
        { 0.73f, 1.0f, 1.0f, 0.27f, 0.73f }, // the knee starts at (1 - R) x ceiling
        { 0.5f, 1.0f, 1.0f, 0.27f, 0.5f },
        { 1.0f, 1.0f, 1.0f, 0.27f, t1 }, // 0.9356 of the ceiling at n = 1
        { -0.7f, 1.0f, 0.7f, 0.27f, -0.7f * t1 },
        { 0.25f, 2.0f, 0.5f, 0.27f, 0.5f * t1 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (ClipperModule::shape (c.x, c.drive, c.ceiling, c.softness), c.expected, 1e-6f)
            << c.x << " drive " << c.drive << " ceiling " << c.ceiling << " R " << c.softness;
    EXPECT_NEAR (t1, 0.9356f, 1e-4f);
}

TEST (ClipperCurve, NeverExceedsTheCeilingAndStaysMonotonicAndContinuous)
{
    for (float softPercent : { 0.0f, 0.1f, 5.0f, 30.0f, 60.0f, 100.0f }) // the control moves in 0.1 % steps
        for (float ceilingDb : { -6.0f, 0.0f, 1.0f, 3.0f })
            for (float driveDb : { 0.0f, 6.0f, 12.0f })
            {
                const auto s = clipSettings (driveDb, ceilingDb, softPercent);
                float previous = -1.0e9f;
                for (int i = -40000; i <= 40000; ++i)
                {
                    const float x = (float) i * 0.0005f; // -20 .. 20
                    const float y = ClipperModule::shape (x, s.driveGain, s.ceilingGain, s.softness);
                    // No tolerance here: rounding must not carry a sample past the ceiling either.
                    ASSERT_LE (std::abs (y), s.ceilingGain) << x << " soft " << softPercent << " ceiling " << ceilingDb;
                    ASSERT_GE (y, previous) << x;
                    // Slope never above the drive: no jump anywhere, the knee included.
                    if (i > -40000)
                    {
                        // Largest rise allowed for one input step, with a little room for float
                        // rounding: at 12 dB of drive about 0.0005 x 3.98 = 0.002.
                        ASSERT_LE (y - previous, 0.0005f * s.driveGain * 1.001f + 1e-6f) << x << " soft " << softPercent;
                    }
                    previous = y;
                }
            }
}

TEST (ClipperModule, LatencyIsTheRoundedFourTimesOversamplerLatencyAndHolds)
{
    for (double fs : { 44100.0, 48000.0, 96000.0 })
    {
        PreparedClipper p (fs, clipSettings (0.0f, 0.0f, 30.0f));
        juce::dsp::Oversampling<float> reference (2, 2, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, true);
        reference.initProcessing (512);
        EXPECT_EQ (p.clip->getLatencySamples(), juce::roundToInt (reference.getLatencyInSamples()));
        EXPECT_EQ (p.clip->getStage().getFactor(), 4);

        // In the linear region the oversampled path is a pure delay of the reported latency.
        const auto in = sine (16384, 250.0, fs, 0.3);
        const auto out = p.run (in, true);
        const int latency = p.clip->getLatencySamples();
        // Largest deviation from the input shifted by the given delay. The first 4096 samples are
        // left out as start-up, which also keeps the shifted index from going negative.
        auto error = [&] (int delay) {
            double e = 0.0;
            for (size_t i = 4096; i < in.size(); ++i)
                e = std::max (e, (double) std::abs (out.left[i] - in.left[i - (size_t) delay]));
            return e;
        };
        EXPECT_LT (error (latency), 0.01) << fs;
        // The limit alone cannot settle the delay: at 48 kHz a shift of one sample costs this sine
        // only 0.3 x 2 pi x 250 / 48000 = 0.0098. The reported latency must therefore also beat
        // both neighbours.
        EXPECT_LT (error (latency), error (latency - 1)) << fs;
        EXPECT_LT (error (latency), error (latency + 1)) << fs;
    }
}

TEST (ClipperModule, OverIsPublishedFromTheDrivenPeak)
{
    const double fs = 48000.0;
    // A slow sine driven to 1.5 x the ceiling: over = 20 log10 (1.5) = 3.52 dB.
    PreparedClipper p (fs, clipSettings (0.0f, 0.0f, 0.0f));
    const auto out = p.run (sine (9600, 100.0, fs, 1.5), true);
    EXPECT_NEAR (p.clip->overDb.exchange (0.0f), 20.0 * std::log10 (1.5), 0.02);
    double peak = 0.0;
    for (size_t i = 2000; i < out.size(); ++i)
        peak = std::max (peak, (double) std::abs (out.left[i]));
    EXPECT_NEAR (peak, 1.0, 0.02);

    // Below the ceiling nothing is published.
    p.run (sine (9600, 100.0, fs, 0.9), true);
    EXPECT_EQ (p.clip->overDb.exchange (0.0f), 0.0f);
}

TEST (ClipperModule, CeilingAboveFullScaleLetsPeaksThrough)
{
    // A ceiling of +3 dB is 1.413, so the sine of 2.0 is still clipped but its peaks stay above
    // full scale.
    PreparedClipper p (48000.0, clipSettings (0.0f, 3.0f, 0.0f));
    const auto out = p.run (sine (9600, 100.0, 48000.0, 2.0), true);
    double peak = 0.0;
    for (size_t i = 2000; i < out.size(); ++i)
        peak = std::max (peak, (double) std::abs (out.left[i]));
    EXPECT_NEAR (peak, std::pow (10.0, 3.0 / 20.0), 0.02);
}

TEST (ClipperModule, OffFadesOutThenPassesTheDelayedInputWithoutReporting)
{
    const double fs = 48000.0;
    PreparedClipper p (fs, clipSettings (6.0f, 0.0f, 0.0f));
    const auto hot = sine (4800, 200.0, fs, 1.0);
    p.run (hot, true);
    p.clip->overDb.store (0.0f);

    // The first 384 samples after switching off still fade and report.
    p.run (Stereo { std::vector<float> (hot.left.begin(), hot.left.begin() + 256), std::vector<float> (hot.right.begin(), hot.right.begin() + 256) }, false, 256);
    // With 6 dB of drive the full-scale sine lies 6 dB over, and 256 samples hold more than one of
    // its 240-sample periods.
    EXPECT_GT (p.clip->overDb.exchange (0.0f), 5.0f);
    p.run (silence (256), false, 256); // the rest of the fade
    p.clip->overDb.store (0.0f);

    const auto in = sine (9600, 200.0, fs, 1.0);
    const auto out = p.run (in, false);
    EXPECT_TRUE (p.clip->getStage().isOversamplerIdle());
    EXPECT_EQ (p.clip->overDb.load(), 0.0f);
    const int latency = p.clip->getLatencySamples();
    // Exact equality shows that the 6 dB drive is bypassed along with the clipping. Starting at
    // 512 skips the silence still in the delay.
    for (size_t i = 512; i < in.size(); ++i)
        ASSERT_EQ (out.left[i], in.left[i - (size_t) latency]) << i;
}

TEST (ClipperModule, ChannelChoiceClipsAndCountsOnlyItsHalf)
{
    const double fs = 48000.0;
    // First buffer quiet, second hot. "Mid" lets only the first through the clipper and counts only it.
    for (int channel : { mid, side })
    {
        PreparedClipper p (fs, clipSettings (0.0f, 0.0f, 0.0f, channel));
        Stereo in = sine (9600, 150.0, fs, 0.5);
        const auto hot = sine (9600, 150.0, fs, 2.0);
        in.right = hot.left;
        const auto out = p.run (in, true);
        const int latency = p.clip->getLatencySamples();
        double peakSecond = 0.0;
        for (size_t i = 2000; i < out.size(); ++i)
            peakSecond = std::max (peakSecond, (double) std::abs (out.right[i]));
        if (channel == mid)
        {
            for (size_t i = 512; i < in.size(); ++i)
                ASSERT_EQ (out.right[i], in.right[i - (size_t) latency]) << i; // the hot half passes, delayed
            EXPECT_EQ (p.clip->overDb.load(), 0.0f);
        }
        else
        {
            EXPECT_NEAR (peakSecond, 1.0, 0.02);
            EXPECT_NEAR (p.clip->overDb.load(), 20.0 * std::log10 (2.0), 0.02);
            for (size_t i = 512; i < in.size(); ++i)
                ASSERT_EQ (out.left[i], in.left[i - (size_t) latency]) << i;
        }
    }
}

TEST (ClipperModule, DriveChangeGlidesInsteadOfStepping)
{
    // On a DC bed in the linear region the output is the drive itself: a jump from 0 to +6 dB must ramp.
    const double fs = 48000.0;
    PreparedClipper p (fs, clipSettings (0.0f, 0.0f, 30.0f));
    Stereo bed = silence (4096);
    // 0.2 rises to 0.399 at +6 dB, still below the knee start of 0.73, so the level follows the
    // gain exactly.
    std::fill (bed.left.begin(), bed.left.end(), 0.2f);
    bed.right = bed.left;
    auto before = p.run (bed, true);
    p.clip->setSettings (clipSettings (6.0f, 0.0f, 30.0f));
    auto after = p.run (bed, true);
    // The join keeps the boundary between the two runs in the search for the largest step, while
    // the first 2048 samples are dropped as start-up.
    std::vector<float> joined (before.left.begin() + 2048, before.left.end());
    joined.insert (joined.end(), after.left.begin(), after.left.end());
    double step = 0.0;
    for (size_t i = 1; i < joined.size(); ++i)
        step = std::max (step, (double) std::abs (joined[i] - joined[i - 1]));
    const double total = 0.2 * (std::pow (10.0, 6.0 / 20.0) - 1.0);
    // The total rise is 0.199. An even glide over 512 samples moves 0.00039 per sample and twice
    // that is allowed, while an abrupt change would show far more between two samples.
    EXPECT_LT (step, total / 512.0 * 2.0);
    EXPECT_NEAR (after.left.back(), 0.2 * std::pow (10.0, 6.0 / 20.0), 1e-4);
}

TEST (ClipperModule, DriveGlidesOverTenMillisecondsWhateverTheCallSizes)
{
    // On a DC bed in the linear region the output is the bed times the drive. A drive change from 0
    // to +6 dB arriving with the call at sample 3000 must ramp linearly over 10 ms (480 samples at
    // 48 kHz) behind the latency, and give the same samples for every way of cutting the calls.
    const double fs = 48000.0;
    const int change = 3000, total = 8000;
    const float bed = 0.2f, target = std::pow (10.0f, 6.0f / 20.0f);
    std::vector<std::vector<float>> outputs;
    int latency = 0;
    for (int block : { 512, 1, 7, 480, 4096 })
    {
        ClipperModule clip;
        clip.prepare (fs, 4096);
        clip.setSettings (clipSettings (0.0f, 0.0f, 30.0f));
        latency = clip.getLatencySamples();
        std::vector<float> a ((size_t) total, bed), b ((size_t) total, bed);
        for (int pos = 0; pos < total;)
        {
            if (pos == change)
                clip.setSettings (clipSettings (6.0f, 0.0f, 30.0f));
            const int n = std::min (block, (pos < change ? change : total) - pos);
            clip.process (a.data() + pos, b.data() + pos, n, true);
            pos += n;
        }
        outputs.push_back (a);
    }
    for (size_t k = 1; k < outputs.size(); ++k)
        for (int i = 0; i < total; ++i)
            ASSERT_EQ (outputs[k][(size_t) i], outputs[0][(size_t) i]) << "pattern " << k << " sample " << i;

    // The ramp's slope and length, read off the steps between samples: where the ramp sits to a
    // sample or two depends on the oversampler's delay at DC, its length and slope do not.
    const auto& out = outputs[0];
    const float slope = bed * (target - 1.0f) / 480.0f;
    int rising = 0;
    for (int i = change; i + 1 < total; ++i)
    {
        const float step = out[(size_t) i + 1] - out[(size_t) i];
        if (step > 0.5f * slope)
            ++rising;
        if (i == change + latency + 240)
        {
            EXPECT_NEAR (step, slope, 0.01f * slope);
        }
    }
    EXPECT_NEAR (rising, 480, 4);
    EXPECT_NEAR (out[(size_t) (change + latency) - 200], bed, 1e-5f);
    EXPECT_NEAR (out[(size_t) (change + latency) + 600], bed * target, 1e-5f);
}

TEST (ClipperCurve, BlocksGiveTheCurveSampleBySample)
{
    // The block form against shape () one sample at a time, bit for bit, on a signal that keeps
    // crossing the knee, with odd values among it, for block lengths around the inner chunk; the
    // peak against a plain running max of the driven level.
    std::vector<float> in (3000);
    juce::Random rng (4);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = 1.4f * (float) std::sin (0.013 * (double) i) * (0.3f + 0.7f * rng.nextFloat());
    in[7] = -0.0f;
    in[300] = std::numeric_limits<float>::quiet_NaN();
    in[301] = std::numeric_limits<float>::infinity();
    in[302] = -std::numeric_limits<float>::infinity();
    in[303] = 1.0e-40f;
    for (float softPercent : { 0.0f, 0.005f, 30.0f, 100.0f })
        for (float driveDb : { 0.0f, 9.0f })
            for (int length : { 1, 63, 64, 65, 500 })
            {
                const auto s = clipSettings (driveDb, -1.0f, softPercent);
                auto got = in;
                float peak = 0.25f, expectedPeak = 0.25f;
                for (size_t start = 0; start < in.size(); start += (size_t) length)
                    ClipperModule::shapeBlock (got.data() + start, (int) std::min ((size_t) length, in.size() - start),
                                               s.driveGain, s.ceilingGain, s.softness, true, peak);
                for (size_t i = 0; i < in.size(); ++i)
                {
                    const float expected = ClipperModule::shape (in[i], s.driveGain, s.ceilingGain, s.softness);
                    ASSERT_EQ (std::memcmp (&got[i], &expected, sizeof (float)), 0)
                        << i << ": " << got[i] << " against " << expected << ", soft " << softPercent << " length " << length;
                    const float level = std::abs (in[i] * s.driveGain) * (1.0f / s.ceilingGain);
                    if (level > expectedPeak)
                        expectedPeak = level;
                }
                EXPECT_EQ (peak, expectedPeak);
                float untouched = 0.25f;
                auto again = in;
                ClipperModule::shapeBlock (again.data(), (int) in.size(), s.driveGain, s.ceilingGain, s.softness, false, untouched);
                EXPECT_EQ (untouched, 0.25f);
            }
}
