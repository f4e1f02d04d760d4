#include "engine/LoudnessMeter.h"
#include <gtest/gtest.h>
#include <ebur128.h>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <thread>
#include <vector>

using kaldra::LoudnessMeter;

namespace
{
constexpr double pi = 3.14159265358979323846;

// The two channels are kept at equal length by the code that fills them, and size() relies on that
// by looking at the left one alone.
struct Stereo
{
    std::vector<float> left, right;
    void append (const Stereo& other)
    {
        left.insert (left.end(), other.left.begin(), other.left.end());
        right.insert (right.end(), other.right.begin(), other.right.end());
    }
    size_t size() const { return left.size(); }
};

// A sine of the given peak level on both channels (or the left only).
Stereo sine (double rate, double freq, double peakDb, double seconds, double phaseDeg = 0.0, bool bothChannels = true)
{
    Stereo s;
    // Rounded, not truncated, so that a product falling just short of a whole number does not cost
    // a sample.
    const auto n = (size_t) std::llround (seconds * rate);
    const double amplitude = std::pow (10.0, peakDb / 20.0);
    s.left.resize (n);
    s.right.resize (n);
    for (size_t i = 0; i < n; ++i)
    {
        // The phase starts anew with each call, so segments joined with append may have a small
        // jump at the seam.
        const float x = (float) (amplitude * std::sin (2.0 * pi * freq * (double) i / rate + phaseDeg * pi / 180.0));
        s.left[i] = x;
        s.right[i] = bothChannels ? x : 0.0f;
    }
    return s;
}

// Noise with a different colour per channel and a slow level swing, so the gate and the
// K-weighting both matter.
Stereo shapedNoise (double rate, double seconds, unsigned seed)
{
    std::mt19937 random (seed);
    std::normal_distribution<float> normal (0.0f, 1.0f);
    Stereo s;
    const auto n = (size_t) std::llround (seconds * rate);
    s.left.resize (n);
    s.right.resize (n);
    const double lowPassCoefficient = std::exp (-2.0 * pi * 800.0 / rate);
    double lowPassed = 0.0, previous = 0.0;
    for (size_t i = 0; i < n; ++i)
    {
        const double t = (double) i / rate;
        const double swing = std::pow (10.0, (-14.0 + 12.0 * std::sin (2.0 * pi * 0.23 * t)) / 20.0);
        const double white = normal (random);
        lowPassed = white + (lowPassed - white) * lowPassCoefficient; // dark left channel
        const double bright = white - previous;                       // bright right channel
        previous = white;
        s.left[i] = (float) (swing * lowPassed * 2.0);
        s.right[i] = (float) (swing * bright * 0.3);
    }
    return s;
}

struct Reference
{
    explicit Reference (double rate, int mode = EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I)
        : state (ebur128_init (2, (unsigned long) rate, mode)) {}
    ~Reference() { ebur128_destroy (&state); }

    void add (const float* l, const float* r, size_t n)
    {
        interleaved.resize (2 * n);
        for (size_t i = 0; i < n; ++i)
        {
            interleaved[2 * i] = l[i];
            interleaved[2 * i + 1] = r[i];
        }
        ebur128_add_frames_float (state, interleaved.data(), n);
    }
    double momentary()
    {
        double v = 0;
        ebur128_loudness_momentary (state, &v);
        return v;
    }
    double shortTerm()
    {
        double v = 0;
        ebur128_loudness_shortterm (state, &v);
        return v;
    }
    double integrated()
    {
        double v = 0;
        ebur128_loudness_global (state, &v);
        return v;
    }

    ebur128_state* state;
    std::vector<float> interleaved;
};

// The default chunk of 997 does not divide a block of 4800, so block ends fall inside chunks and
// the meter has to split them itself. The last chunk may be shorter.
void feed (LoudnessMeter& meter, const Stereo& s, size_t chunk = 997)
{
    for (size_t i = 0; i < s.size(); i += chunk)
    {
        const auto n = std::min (chunk, s.size() - i);
        meter.process (s.left.data() + i, s.right.data() + i, (int) n);
    }
}

// The worst values are the largest absolute differences seen at a block end, while ours and theirs
// are the integrated readings after the whole signal.
struct Comparison
{
    double worstMomentary = 0, worstShortTerm = 0, ours = 0, theirs = 0;
};

// Feeds both meters the same signal, each 100 ms block in two uneven pieces, and compares the
// momentary and short-term values at every block boundary once their windows are full.
Comparison compareWithReference (const Stereo& s, double rate)
{
    auto meter = std::make_unique<LoudnessMeter>();
    meter->prepare (rate);
    Reference reference (rate);
    // Both sides are read after the same number of samples, so the step is the meter's own block
    // length. Samples left over after the last whole block go to neither side.
    const auto block = (size_t) meter->getBlockLength();

    Comparison c;
    size_t blocks = 0;
    for (size_t start = 0; start + block <= s.size(); start += block)
    {
        // At 48 kHz the pieces are 1776 and 3024 samples, so each block has to be put together
        // from two calls.
        const size_t split = block * 37 / 100;
        meter->process (s.left.data() + start, s.right.data() + start, (int) split);
        meter->process (s.left.data() + start + split, s.right.data() + start + split, (int) (block - split));
        reference.add (s.left.data() + start, s.right.data() + start, block);
        ++blocks;

        // Four blocks fill the 400 ms momentary window and thirty fill the 3 s short-term window.
        // Until then the two meters may treat a partly filled window differently.
        if (blocks >= 4)
            c.worstMomentary = std::max (c.worstMomentary, std::abs (meter->momentaryLufs.load() - reference.momentary()));
        if (blocks >= 30)
            c.worstShortTerm = std::max (c.worstShortTerm, std::abs (meter->shortTermLufs.load() - reference.shortTerm()));
    }
    c.ours = meter->integratedLufs.load();
    c.theirs = reference.integrated();
    return c;
}

// Takes a linear peak; a peak of 0 gives minus infinity.
double toDb (float linear) { return 20.0 * std::log10 ((double) linear); }
} // namespace

TEST (LoudnessMeter, MatchesTheReferenceImplementationAtEveryRate)
{
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        struct Signal
        {
            const char* name;
            Stereo audio;
        };
        Signal signals[] = {
            { "997 Hz tone", sine (rate, 997.0, -20.0, 8.0) },
            { "shaped noise", shapedNoise (rate, 12.0, 7) },
        };
        for (auto& signal : signals)
        {
            const auto c = compareWithReference (signal.audio, rate);
            SCOPED_TRACE (std::string (signal.name) + " at " + std::to_string ((int) rate));
            EXPECT_LT (c.worstMomentary, 0.005);
            EXPECT_LT (c.worstShortTerm, 0.005);
            EXPECT_NEAR (c.ours, c.theirs, 0.05);
            EXPECT_GT (c.theirs, -70.0);
        }
    }
}

TEST (LoudnessMeter, LoudAndQuietHalvesGateLikeTheReference)
{
    // Alternating every 10 s between levels 30 dB apart: the quiet halves fall below the relative gate.
    const double rate = 48000.0;
    Stereo s;
    for (int i = 0; i < 6; ++i)
        s.append (sine (rate, 997.0, i % 2 == 0 ? -10.0 : -40.0, 10.0));
    const auto c = compareWithReference (s, rate);
    EXPECT_NEAR (c.ours, c.theirs, 0.05);
    EXPECT_NEAR (c.ours, -10.1, 0.15);
    EXPECT_LT (c.ours, -10.0);
}

TEST (LoudnessMeter, QuietStepsJustAboveTheRelativeGateCount)
{
    // A 1 kHz tone alternating every 5 s between -20 and -32.75 dBFS: the quiet steps lie a few
    // hundredths of a LU above the relative gate, inside the 0.1 LU bin the gate falls in. They
    // must count, as in the reference; dropping them reads about 2.6 LU too loud.
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        Stereo s;
        for (int i = 0; i < 8; ++i)
            s.append (sine (rate, 1000.0, i % 2 == 0 ? -20.0 : -32.75, 5.0));
        const auto c = compareWithReference (s, rate);
        EXPECT_NEAR (c.ours, c.theirs, 0.05) << rate;
        EXPECT_LT (c.theirs, -22.0) << rate; // the quiet steps are in
    }
}

// EBU Tech 3341 minimum-requirement cases 1 to 5: 1 kHz stereo sines at 48 kHz.
TEST (LoudnessMeter, Tech3341LoudnessCases)
{
    const double rate = 48000.0;
    struct Segment
    {
        double peakDb, seconds;
    };
    struct Case
    {
        int number;
        std::vector<Segment> segments;
        double expected;
        bool checkMomentaryAndShortTerm;
    };
    const Case cases[] = {
        { 1, { { -23.0, 20.0 } }, -23.0, true },
        { 2, { { -33.0, 20.0 } }, -33.0, true },
        { 3, { { -36.0, 10.0 }, { -23.0, 60.0 }, { -36.0, 10.0 } }, -23.0, false },
        { 4, { { -72.0, 10.0 }, { -36.0, 10.0 }, { -23.0, 60.0 }, { -36.0, 10.0 }, { -72.0, 10.0 } }, -23.0, false },
        { 5, { { -26.0, 20.0 }, { -20.0, 20.1 }, { -26.0, 20.0 } }, -23.0, false },
    };
    for (const auto& c : cases)
    {
        Stereo s;
        for (const auto& segment : c.segments)
            s.append (sine (rate, 1000.0, segment.peakDb, segment.seconds));

        auto meter = std::make_unique<LoudnessMeter>();
        meter->prepare (rate);
        feed (*meter, s);
        EXPECT_NEAR (meter->integratedLufs.load(), c.expected, 0.1) << "case " << c.number;
        if (c.checkMomentaryAndShortTerm)
        {
            EXPECT_NEAR (meter->momentaryLufs.load(), c.expected, 0.1) << "case " << c.number;
            EXPECT_NEAR (meter->shortTermLufs.load(), c.expected, 0.1) << "case " << c.number;
        }
    }
}

// EBU Tech 3341 true-peak cases 15 to 19; the allowed error is +0.2 / -0.4 dB.
TEST (LoudnessMeter, Tech3341TruePeakCases)
{
    const double rate = 48000.0;
    struct Case
    {
        int number;
        double freq, peakDb, phaseDeg, expectedDbtp;
    };
    const Case cases[] = {
        { 15, rate / 4.0, -6.0, 0.0, -6.0 },
        { 16, rate / 4.0, -6.0, 45.0, -6.0 },
        { 17, rate / 6.0, -6.0, 60.0, -6.0 },
        { 18, rate / 8.0, -6.0, 67.5, -6.0 },
        { 19, rate / 4.0, 20.0 * std::log10 (std::sqrt (2.0)), 45.0, 3.0 }, // samples at +-1.0, true peak +3 dBTP
    };
    for (const auto& c : cases)
    {
        // A 20 ms raised-cosine fade-in: an abrupt start would add its own onset overshoot.
        auto s = sine (rate, c.freq, c.peakDb, 1.0, c.phaseDeg);
        const size_t fade = (size_t) (0.02 * rate);
        for (size_t i = 0; i < fade; ++i)
        {
            const float g = (float) (0.5 - 0.5 * std::cos (pi * (double) i / (double) fade));
            s.left[i] *= g;
            s.right[i] *= g;
        }
        auto meter = std::make_unique<LoudnessMeter>();
        meter->prepare (rate);
        feed (*meter, s);
        const double measured = toDb (meter->truePeakMax.load());
        EXPECT_LE (measured, c.expectedDbtp + 0.2) << "case " << c.number;
        EXPECT_GE (measured, c.expectedDbtp - 0.4) << "case " << c.number;
    }
}

// The samples stay at exactly +1 or -1, but the band-limited curve through them overshoots at the
// edges. A reading above 1.0 shows that the meter estimates the peak between samples and not just
// the largest sample.
TEST (LoudnessMeter, SquareWaveOvershootsFullScale)
{
    Stereo s;
    const double rate = 48000.0;
    for (int i = 0; i < 48000; ++i)
    {
        // 24 samples per half wave make a period of 48, which is 1 kHz at this rate.
        const float x = (i / 24) % 2 == 0 ? 1.0f : -1.0f; // 1 kHz
        s.left.push_back (x);
        s.right.push_back (x);
    }
    auto meter = std::make_unique<LoudnessMeter>();
    meter->prepare (rate);
    feed (*meter, s);
    EXPECT_GT (meter->truePeakMax.load(), 1.0f);
}

TEST (LoudnessMeter, KWeightingCoefficientsAt48kMatchThePublishedFilter)
{
    LoudnessMeter meter;
    meter.prepare (48000.0);
    // Each channel has filter stages of its own, so both sets are checked.
    for (int c = 0; c < 2; ++c)
    {
        const auto& shelf = meter.getShelfStage (c);
        const auto& highPass = meter.getHighPassStage (c);
        EXPECT_NEAR (shelf.b0, 1.53512485958697, 5e-14);
        EXPECT_NEAR (shelf.b1, -2.69169618940638, 5e-14);
        EXPECT_NEAR (shelf.b2, 1.19839281085285, 5e-14);
        EXPECT_NEAR (shelf.a1, -1.69065929318241, 5e-14);
        EXPECT_NEAR (shelf.a2, 0.73248077421585, 5e-14);
        // The numerator must be exactly 1, -2, 1. Scaling it, as a normalised high-pass would,
        // shifts every loudness reading.
        EXPECT_EQ (highPass.b0, 1.0);
        EXPECT_EQ (highPass.b1, -2.0);
        EXPECT_EQ (highPass.b2, 1.0);
        EXPECT_NEAR (highPass.a1, -1.99004745483398, 5e-14);
        EXPECT_NEAR (highPass.a2, 0.99007225036621, 5e-14);
    }
}

TEST (LoudnessMeter, BlockLengthIsOneTenthOfASecondRounded)
{
    struct Case
    {
        double rate;
        int expected;
    };
    const Case cases[] = { { 44100.0, 4410 }, { 48000.0, 4800 }, { 192000.0, 19200 }, { 22050.0, 2205 }, { 8.0, 1 }, { 4.0, 1 }, { 15.0, 2 }, { 25.0, 3 } };
    for (const auto& c : cases)
    {
        LoudnessMeter meter;
        meter.prepare (c.rate);
        EXPECT_EQ (meter.getBlockLength(), c.expected) << c.rate;
    }
}

TEST (LoudnessMeter, ValuesAppearBlockByBlock)
{
    const double rate = 48000.0;
    // The left channel alone carries the tone, which halves the power compared with both channels,
    // so -20 dBFS reads as about -23 LUFS.
    const auto s = sine (rate, 997.0, -20.0, 1.0, 0.0, false);
    auto meter = std::make_unique<LoudnessMeter>();
    meter->prepare (rate);
    const int block = meter->getBlockLength();

    // One sample short of a block must publish nothing yet.
    meter->process (s.left.data(), s.right.data(), block - 1);
    EXPECT_EQ (meter->momentaryLufs.load(), -100.0f);

    int fed = block - 1;
    for (int blocks = 1; blocks <= 4; ++blocks)
    {
        // The first pass feeds the single missing sample and completes block 1; the later passes
        // feed a whole block each.
        const int n = blocks * block - fed;
        meter->process (s.left.data() + fed, s.right.data() + fed, n);
        fed += n;
        EXPECT_GT (meter->momentaryLufs.load(), -70.0f) << blocks;
        EXPECT_GT (meter->shortTermLufs.load(), -70.0f) << blocks;
        // Momentary and short-term values appear from the first block on, taken from what has
        // arrived, but the integrated value needs one full 400 ms window, so it appears with block
        // 4.
        if (blocks < 4)
            EXPECT_EQ (meter->integratedLufs.load(), -100.0f) << blocks;
        else
            EXPECT_NEAR (meter->integratedLufs.load(), -23.0f, 0.1f); // one channel at -20 dBFS
    }
}

TEST (LoudnessMeter, SilenceReadsNoValue)
{
    std::vector<float> zeros (48000 * 5, 0.0f);
    auto meter = std::make_unique<LoudnessMeter>();
    meter->prepare (48000.0);
    // Five seconds in a single call, so one call has to complete fifty blocks. Silence must come
    // out as -100, not as the minus infinity that the logarithm of zero gives.
    meter->process (zeros.data(), zeros.data(), (int) zeros.size());
    EXPECT_EQ (meter->momentaryLufs.load(), -100.0f);
    EXPECT_EQ (meter->shortTermLufs.load(), -100.0f);
    EXPECT_EQ (meter->integratedLufs.load(), -100.0f);
    EXPECT_EQ (meter->truePeakMax.load(), 0.0f);
}

TEST (LoudnessMeter, ResetRequestedFromAnotherThreadTakesEffectAtTheNextBlock)
{
    const double rate = 48000.0;
    const auto loud = sine (rate, 997.0, -3.0, 3.0);
    const auto quiet = sine (rate, 997.0, -30.0, 3.0);
    auto meter = std::make_unique<LoudnessMeter>();
    meter->prepare (rate);
    feed (*meter, loud);
    ASSERT_GT (meter->integratedLufs.load(), -10.0f);

    // Two requests in a row must act as one, because the request is a flag and not a count. The
    // join makes sure that both have been made before the readings are checked.
    std::thread other ([&] { meter->requestReset(); meter->requestReset(); });
    other.join();
    EXPECT_GT (meter->integratedLufs.load(), -10.0f); // nothing happens until the measuring thread runs

    // A call with no samples is enough to carry out the pending reset, so the cleared values can
    // be read before new audio changes them.
    meter->process (quiet.left.data(), quiet.right.data(), 0);
    EXPECT_EQ (meter->momentaryLufs.load(), -100.0f);
    EXPECT_EQ (meter->shortTermLufs.load(), -100.0f);
    EXPECT_EQ (meter->integratedLufs.load(), -100.0f);
    EXPECT_EQ (meter->truePeakMax.load(), 0.0f);

    feed (*meter, quiet);
    EXPECT_NEAR (meter->integratedLufs.load(), -30.0f, 0.1f); // the loud part no longer counts

    // The filters were not reset, so no transient follows: once the peak history holds only
    // the quiet tone, a further reset reads the quiet peak alone.
    meter->requestReset();
    // The meter was already full of the quiet tone at this reset. A restarted filter or an emptied
    // peak history would meet the tone in mid-wave and add a transient to the peak.
    feed (*meter, quiet);
    EXPECT_NEAR (toDb (meter->truePeakMax.load()), -30.0, 0.4);
    EXPECT_NEAR (meter->momentaryLufs.load(), -30.0f, 0.05f);
    // The measuring thread takes the flag back when it resets. If it stayed set, each following
    // call would clear the meter again.
    EXPECT_FALSE (meter->resetRequested.load());
}

TEST (LoudnessMeter, NonFiniteOrOverflowingInputRecoversWithinOneBlock)
{
    const double rate = 48000.0;
    struct Case
    {
        const char* name;
        float value;
    };
    const Case cases[] = {
        { "NaN", std::numeric_limits<float>::quiet_NaN() },
        { "+Inf", std::numeric_limits<float>::infinity() },
        { "-Inf", -std::numeric_limits<float>::infinity() },
        { "largest float", std::numeric_limits<float>::max() },
    };
    for (const auto& c : cases)
    {
        auto meter = std::make_unique<LoudnessMeter>();
        meter->prepare (rate);
        const int block = meter->getBlockLength();

        auto s = sine (rate, 997.0, -20.0, 2.0);
        feed (*meter, Stereo { { s.left.begin(), s.left.begin() + 10 * block }, { s.right.begin(), s.right.begin() + 10 * block } });

        // One bad stretch in the middle of block 11.
        Stereo bad { { s.left.begin() + 10 * block, s.left.begin() + 11 * block }, { s.right.begin() + 10 * block, s.right.begin() + 11 * block } };
        for (int i = 100; i < 140; ++i)
            bad.left[(size_t) i] = bad.right[(size_t) i] = c.value;
        feed (*meter, bad);

        // The next clean block must already give a real reading, and four later every window is clean.
        feed (*meter, Stereo { { s.left.begin() + 11 * block, s.left.begin() + 12 * block }, { s.right.begin() + 11 * block, s.right.begin() + 12 * block } });
        for (float v : { meter->momentaryLufs.load(), meter->shortTermLufs.load(), meter->integratedLufs.load() })
        {
            EXPECT_TRUE (std::isfinite (v)) << c.name;
            EXPECT_GT (v, -70.0f) << c.name;
        }
        feed (*meter, Stereo { { s.left.begin() + 12 * block, s.left.begin() + 16 * block }, { s.right.begin() + 12 * block, s.right.begin() + 16 * block } });
        EXPECT_NEAR (meter->momentaryLufs.load(), -20.0f, 0.1f) << c.name;
        EXPECT_TRUE (std::isfinite (meter->truePeakMax.load())) << c.name;
        if (std::isnan (c.value) || std::isinf (c.value))
        {
            EXPECT_NEAR (toDb (meter->truePeakMax.load()), -20.0, 0.5) << c.name; // counted as silence
        }
    }
}

TEST (LoudnessMeter, HeldTruePeakEqualsTheLargestReadingOfEverySample)
{
    // The meter skips readings that cannot lift its held peak; the reference reads every sample with
    // its own estimator and keeps the running largest. They must agree exactly after every call,
    // across rising and falling levels, inter-sample overs, lone impulses and a reset after a loud
    // passage (whose tail, still in the estimator's window, sets the new peak though the samples
    // after the reset are silent).
    constexpr double rate = 48000.0;
    Stereo s;
    s.append (shapedNoise (rate, 0.3, 5));
    s.append (sine (rate, 997.0, -1.0, 0.1));
    s.append (sine (rate, 1000.0, -24.0, 0.1, 0.0, false));
    s.append (sine (rate, rate / 4.0, 2.0, 0.05, 45.0)); // samples at -1 dB, true peak +2 dB
    const size_t resetAt = s.size() + 3;                 // in the silence below, with the loud tail still in the window
    Stereo impulses;
    impulses.left.assign (4000, 0.0f);
    impulses.right.assign (4000, 0.0f); // silent but for the impulses
    for (int k = 0; k < 8; ++k)
        (k % 2 == 0 ? impulses.left : impulses.right)[(size_t) (300 + 450 * k)] = 0.1f + 0.12f * (float) k;
    s.append (impulses);
    s.append (shapedNoise (rate, 0.2, 9));

    for (int call : { 1, 5, 64, 1000, 3, 13, 31 })
    {
        auto meter = std::make_unique<LoudnessMeter>();
        meter->prepare (rate);
        kaldra::TruePeakDetector reference;
        float held = 0.0f, heldBeforeReset = 0.0f;
        for (size_t start = 0; start < s.size(); start += (size_t) call)
        {
            const auto n = std::min ((size_t) call, s.size() - start);
            if (start <= resetAt && resetAt < start + n)
            {
                meter->requestReset();
                heldBeforeReset = held;
                held = 0.0f;
            }
            meter->process (s.left.data() + start, s.right.data() + start, (int) n);
            for (size_t i = start; i < start + n; ++i)
            {
                float a = 0.0f, b = 0.0f;
                reference.process (s.left[i], s.right[i], a, b);
                held = std::max ({ held, a, b });
            }
            ASSERT_EQ (meter->truePeakMax.load(), held) << "calls of " << call << ", at sample " << start + n;
        }
        EXPECT_GT (toDb (heldBeforeReset), 1.5); // the inter-sample over counted
    }
}
