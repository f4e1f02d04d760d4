/*
 * Checks what the listener hears after the master is made: the streaming preview gain, the level
 * match, the choice between master, original and reference, and how these step aside offline.
 * Processors come from makeProcessor with the chain switched off, so the expected output can be
 * worked out from the input and two gains. Tests write the public listening and referenceTrack
 * fields, push audio through processBlock, then compare the samples with the published gain and
 * meter values. Where a gain depends on measured loudness, the tone runs first so the meters have
 * filled, and a further run lets the ramps arrive.
 */
#include "engine/KaldraMasterProcessor.h"
#include "engine/Listening.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

using kaldra::KaldraMasterProcessor;

namespace
{
constexpr double rate = 48000.0;
// 480 samples are 10 ms at 48 kHz, so 100 calls make a second and a whole number of calls covers
// both the 120 ms fade (12) and the 300 ms ramp (30).
constexpr int hostBlock = 480;
constexpr double pi = 3.14159265358979323846;

// Takes the value in the parameter's own unit and converts it, because setValueNotifyingHost
// expects the normalised 0 to 1 form. An id with no parameter behind it is passed over silently.
void setPlain (KaldraMasterProcessor& p, const juce::String& id, float value)
{
    if (auto* parameter = p.parameters.getParameter (id))
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// A processor whose chain is all switched off, so the master is the input through the two gains.
std::unique_ptr<KaldraMasterProcessor> makeProcessor (float inputGainDb = 0.0f, float outputGainDb = 0.0f)
{
    // Parameters are set before prepareToPlay, so it already finds the final switches and gains.
    // The listening fields keep their defaults here; tests change them on the returned processor.
    auto p = std::make_unique<KaldraMasterProcessor>();
    for (const char* id : { "eq_on", "le_on", "dyn_on", "exc_on", "img_on", "clip_on", "max_on", "match_on", "res_on",
                            "tr_on", "tape_on", "vc_on", "dither_on" })
        setPlain (*p, id, 0.0f);
    setPlain (*p, "input_gain", inputGainDb);
    setPlain (*p, "output_gain", outputGainDb);
    p->prepareToPlay (rate, hostBlock);
    return p;
}

// A 997 Hz sine on both channels reads its peak level in LUFS (the K-weighting gain there
// cancels the -0.691 offset), so these tones are calibrated in loudness.
struct ToneSource
{
    // Linear peak: a tone at L LUFS needs 10^(L/20), so -14 gives about 0.2. Two equal channels
    // add up to twice the A*A/2 power of one sine, which is why peak and loudness read alike.
    double amplitude;
    // Carries on across buffers and across calls to run, so the sine has no phase jump that would
    // disturb the meters between the settling run and the measured one.
    long long position = 0;
    void fill (juce::AudioBuffer<float>& buffer)
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const float x = (float) (amplitude * std::sin (2.0 * pi * 997.0 * (double) position++ / rate));
            buffer.setSample (0, i, x);
            buffer.setSample (1, i, x);
        }
    }
};

// Runs seconds of the tone; returns the output and input RMS of the last 100 ms.
struct Levels
{
    double inputRms, outputRms;
};
// Works in whole blocks: 2.5 s is 250 calls, of which the last 10 are summed, on the left channel
// only. The length must round to at least one block, or the means divide by zero. Keeping the tone
// outside lets successive runs join up.
Levels run (KaldraMasterProcessor& p, ToneSource& tone, double seconds)
{
    juce::AudioBuffer<float> buffer (2, hostBlock);
    juce::MidiBuffer midi;
    const int blocks = (int) std::lround (seconds * rate / hostBlock);
    const int measured = (int) (0.1 * rate / hostBlock);
    double inSum = 0, outSum = 0;
    long long count = 0;
    for (int b = 0; b < blocks; ++b)
    {
        tone.fill (buffer);
        // processBlock overwrites the buffer, so the input is copied first to be measured over the
        // same blocks as the output.
        juce::AudioBuffer<float> input (buffer);
        p.processBlock (buffer, midi);
        if (b >= blocks - measured)
        {
            for (int i = 0; i < hostBlock; ++i)
            {
                inSum += (double) input.getSample (0, i) * input.getSample (0, i);
                outSum += (double) buffer.getSample (0, i) * buffer.getSample (0, i);
                ++count;
            }
        }
    }
    return { std::sqrt (inSum / (double) count), std::sqrt (outSum / (double) count) };
}

// The level change the listener hears, in dB: half the RMS gives about -6.02. The input must not
// be silent.
double ratioDb (const Levels& l) { return 20.0 * std::log10 (l.outputRms / l.inputRms); }

// Feeds two equally long vectors through in place: the buffer only wraps their memory, so
// afterwards they hold the output. The last call is shorter when the length is no multiple of 480.
void processBlocks (KaldraMasterProcessor& p, std::vector<float>& left, std::vector<float>& right)
{
    juce::MidiBuffer midi;
    for (size_t start = 0; start < left.size(); start += hostBlock)
    {
        const int n = (int) std::min<size_t> (hostBlock, left.size() - start);
        float* channels[] = { left.data() + start, right.data() + start };
        juce::AudioBuffer<float> view (channels, 2, n);
        p.processBlock (view, midi);
    }
}
} // namespace

TEST (StreamingPreview, TableHoldsTheSixServices)
{
    const auto& services = kaldra::getStreamingServices();
    struct Row
    {
        const char* name;
        float target;
        bool raises;
    };
    // Rows are counted from 0 here, while a service number counts from 1 because 0 means off:
    // Spotify is row 0 but service 1.
    const Row expected[] = { { "Spotify", -14, true }, { "Apple Music", -16, true }, { "YouTube", -14, false }, { "Tidal", -14, false }, { "Amazon Music", -14, false }, { "Deezer", -15, false } };
    ASSERT_EQ (services.size(), 6u);
    for (size_t i = 0; i < 6; ++i)
    {
        EXPECT_STREQ (services[i].name, expected[i].name);
        EXPECT_EQ (services[i].targetLufs, expected[i].target);
        EXPECT_EQ (services[i].raisesQuietTracks, expected[i].raises);
    }
    // Equal addresses show that repeated calls hand out one and the same table, not a fresh copy.
    EXPECT_EQ (&services, &kaldra::getStreamingServices());
}

TEST (StreamingPreview, GainFollowsTargetLoudnessAndHeadroom)
{
    // The true peak goes in as a linear value, not in dB: -12 dBTP becomes about 0.25, and 0.0
    // stands for no peak measured.
    auto tp = [] (double dbtp) { return (float) std::pow (10.0, dbtp / 20.0); };
    struct Case
    {
        const char* name;
        int service;
        float integrated, shortTerm, truePeak;
        float expected;
    };
    // The wanted gain is target minus loudness. A raise is also limited to the room left below -1
    // dBTP and never turns negative: at -20 LUFS Spotify wants +6, but a -3 dBTP peak allows 2 and
    // a -0.5 dBTP peak allows 0. Turning down ignores the peak. A loudness of -70 or less counts
    // as not measured, and a service number outside 1 to 6 gives 0.
    const Case cases[] = {
        { "Spotify, loud master is turned down", 1, -9.0f, -9.0f, tp (-0.1), -5.0f },
        { "Spotify, quiet master raised to 1 dB below the peak", 1, -20.0f, -20.0f, tp (-3.0), 2.0f },
        { "Spotify, quiet master raised in full", 1, -20.0f, -20.0f, tp (-12.0), 6.0f },
        { "Spotify, no headroom left", 1, -20.0f, -20.0f, tp (-0.5), 0.0f },
        { "Spotify, peak above full scale", 1, -20.0f, -20.0f, tp (1.0), 0.0f },
        { "Spotify, no peak measured", 1, -30.0f, -30.0f, 0.0f, 16.0f },
        { "Apple Music, quiet", 2, -20.0f, -20.0f, tp (-10.0), 4.0f },
        { "YouTube never raises", 3, -20.0f, -20.0f, tp (-20.0), 0.0f },
        { "YouTube turns down", 3, -8.0f, -8.0f, tp (-1.0), -6.0f },
        { "Tidal", 4, -10.0f, -10.0f, tp (-1.0), -4.0f },
        { "Amazon Music", 5, -13.0f, -13.0f, tp (-1.0), -1.0f },
        { "Deezer", 6, -9.0f, -9.0f, tp (-1.0), -6.0f },
        { "no integrated yet: short-term used", 1, -100.0f, -10.0f, tp (-1.0), -4.0f },
        { "nothing measured yet", 1, -100.0f, -100.0f, 0.0f, 0.0f },
        { "just below the measuring floor", 1, -70.0f, -70.0f, 0.0f, 0.0f },
        { "preview off", 0, -9.0f, -9.0f, tp (-1.0), 0.0f },
        { "beyond the table", 7, -9.0f, -9.0f, tp (-1.0), 0.0f },
        { "negative service", -1, -9.0f, -9.0f, tp (-1.0), 0.0f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (kaldra::computeStreamingGainDb (c.service, c.integrated, c.shortTerm, c.truePeak), c.expected, 1e-4) << c.name;
}

TEST (StreamingPreview, CalibratedTonesPlayAtTheServiceLevel)
{
    struct Case
    {
        const char* name;
        int service;
        double toneLufs;
        double expectedDb;
    };
    // The tone's peak equals its loudness, so the headroom follows from the level: Apple Music
    // wants +4 for -20 LUFS and has 19 dB of room, so the raise is not cut short.
    const Case cases[] = {
        { "Spotify, -9 LUFS master", 1, -9.0, -5.0 },
        { "Apple Music, -20 LUFS master with its peak at -20 dBTP", 2, -20.0, 4.0 },
        { "YouTube, -20 LUFS master", 3, -20.0, 0.0 },
        { "YouTube, -8 LUFS master", 3, -8.0, -6.0 },
        { "off", 0, -9.0, 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto p = makeProcessor();
        ToneSource tone { std::pow (10.0, c.toneLufs / 20.0) };
        run (*p, tone, 1.0); // the output meter has an integrated value from here on
        p->listening.streamingService = c.service;
        // Every 100 ms block moves the measured loudness a hair, and each new target starts a
        // fresh 300 ms ramp from where the gain is, so give the gain time to arrive.
        const auto levels = run (*p, tone, 2.5);
        // The gain is checked twice, in the audio and in the published value, so neither can drift
        // from the other.
        EXPECT_NEAR (ratioDb (levels), c.expectedDb, 0.05);
        EXPECT_NEAR (p->listening.streamingGainDb.load(), c.expectedDb, 0.05);
        // What is measured is the master before the preview.
        EXPECT_NEAR (p->outputMeter.integratedLufs.load(), c.toneLufs, 0.05);
    }
}

TEST (StreamingPreview, RampTakesThreeHundredMilliseconds)
{
    auto p = makeProcessor();
    ToneSource tone { std::pow (10.0, -9.0 / 20.0) };
    run (*p, tone, 1.0);

    // DC carries no K-weighted loudness, so once its onset has passed the gated integrated value
    // (and with it the preview target) stays fixed, and the DC shows the gain sample by sample.
    std::vector<float> l ((size_t) rate, 0.5f), r (l);
    // One second of DC lets its onset pass through the meter before the preview is switched on;
    // the 0.5 level comes out unchanged, ready to show the gain.
    processBlocks (*p, l, r);
    const float integrated = p->outputMeter.integratedLufs.load();
    // Makes sure the held loudness is still close to the tone's -9 LUFS, so the preview has a
    // clear turn-down to ramp to.
    ASSERT_GT (integrated, -10.0f);

    p->listening.streamingService = 1;
    // 0.3 s is 14400 samples. The buffer runs two blocks longer to show the level after the ramp
    // as well.
    const int steps = (int) std::floor (0.3 * rate);
    l.assign ((size_t) (steps + 2 * hostBlock), 0.5f);
    r = l;
    processBlocks (*p, l, r);
    // Exact equality matters: had the reading moved at all during the ramp, the target would have
    // moved too, and the straight line expected below would not apply.
    ASSERT_EQ (p->outputMeter.integratedLufs.load(), integrated);

    // With a reading of -9 LUFS the target is -5 dB, a gain of about 0.562.
    const float target = std::pow (10.0f, (-14.0f - integrated) / 20.0f);
    // The first sample already has one step of the ramp on it, hence k + 1, and sample 14399 is
    // the one that reaches the target.
    for (int k = 0; k < steps; ++k)
        ASSERT_NEAR (l[(size_t) k], 0.5f * (1.0f + (target - 1.0f) * (float) (k + 1) / (float) steps), 5e-4f) << k; // the ramp sums its step in float
    // From here the comparison is exact, so the ramp must end on the target itself and leave none
    // of its summed rounding behind.
    for (size_t k = (size_t) steps; k < l.size(); ++k)
        ASSERT_EQ (l[k], 0.5f * target) << k;
    EXPECT_FALSE (p->listening.streamingGain.isSmoothing());
}

TEST (LevelMatch, MasterIsBroughtToTheLoudnessOfTheOriginal)
{
    struct Case
    {
        const char* name;
        double originalLufs;
        float inGain, outGain;
        double expectedMatchDb;
    };
    // The correction is original minus master, kept between -36 and +6 dB. In the fourth row the
    // original stays at -14 while the master drops to -24, so the wanted +10 is cut to +6; an
    // original taken after the input gain would give 0. The last row nets +3 dB, hence -3.
    const Case cases[] = {
        { "master 6 dB louder", -14.0, 0.0f, 6.0f, -6.0 },
        { "master 48 dB louder stops at -36", -55.0, 24.0f, 24.0f, -36.0 },
        { "quieter master raised by 6 at most", -14.0, 0.0f, -24.0f, 6.0 },
        { "input gain is taken out of the original", -14.0, -10.0f, 0.0f, 6.0 },
        { "small difference", -14.0, 5.0f, -2.0f, -3.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto p = makeProcessor (c.inGain, c.outGain);
        ToneSource tone { std::pow (10.0, c.originalLufs / 20.0) };
        run (*p, tone, 3.2); // short-term windows full
        p->listening.levelMatch = true;
        const auto levels = run (*p, tone, 0.5);
        EXPECT_NEAR (p->listening.levelMatchGainDb.load(), c.expectedMatchDb, 0.05);
        // Both gains and the correction add up in dB: 0 + 6 - 6 leaves the first row at the level
        // of the original, while the second still ends 12 dB above it.
        EXPECT_NEAR (ratioDb (levels), c.inGain + c.outGain + c.expectedMatchDb, 0.05);
    }
}

TEST (LevelMatch, HeldWhenPlaybackStopsAndIdleBelowTheFloor)
{
    auto p = makeProcessor (0.0f, 6.0f);
    ToneSource tone { std::pow (10.0, -14.0 / 20.0) };
    run (*p, tone, 3.2);
    p->listening.levelMatch = true;
    run (*p, tone, 0.5);
    ASSERT_NEAR (p->listening.levelMatchGainDb.load(), -6.0f, 0.05f);

    // The output runs the latency behind the input, so the two short-term windows empty out of
    // step when playback stops; the value held must still be the one from while music played.
    ToneSource silence { 0.0 };
    // Four seconds outlast the short-term window, so both meters have run empty by the end and
    // only a held value can still read -6 dB.
    run (*p, silence, 4.0);
    EXPECT_NEAR (p->listening.levelMatchGainDb.load(), -6.0f, 0.15f);

    // Nothing measured yet: no correction at all.
    auto fresh = makeProcessor (0.0f, 6.0f);
    // Level match is on from the start here. The original comes in at -70 LUFS while the output
    // gain lifts the master to -64, and a reading on one side alone must not produce a correction,
    // not even a small one.
    fresh->listening.levelMatch = true;
    ToneSource quiet { std::pow (10.0, -70.0 / 20.0) };
    run (*fresh, quiet, 3.2);
    EXPECT_EQ (fresh->listening.levelMatchGainDb.load(), 0.0f);
}

TEST (ListenSource, SwitchCrossfadesOverOneHundredTwentyMilliseconds)
{
    // Master 48 dB below the original, so the fade of the original dominates what is heard.
    auto p = makeProcessor (-24.0f, -24.0f);
    // 0.12 s is 5760 samples, or 12 host blocks.
    const int steps = (int) std::floor (0.12 * rate);
    std::vector<float> left ((size_t) rate, 0.5f), right ((size_t) rate, 0.5f);
    processBlocks (*p, left, right);
    const float masterLevel = left.back();
    ASSERT_NEAR (masterLevel, 0.5f * std::pow (10.0f, -48.0f / 20.0f), 1e-6f);

    // Source 0 is the master and 1 the original. Each pass runs two blocks past its fade, so the
    // next one starts from a settled level; the third repeats the first after a return.
    for (int source : { 1, 0, 1 })
    {
        p->listening.listenSource = source;
        std::vector<float> l ((size_t) (steps + 2 * hostBlock), 0.5f), r (l);
        processBlocks (*p, l, r);
        const float from = source == 1 ? masterLevel : 0.5f;
        const float to = source == 1 ? 0.5f : masterLevel;
        float largestStep = 0.0f;
        for (int k = 0; k < steps; ++k)
        {
            const float progress = (float) (k + 1) / (float) steps;
            // The fade is linear in gain: halfway, the original at 0.5 and the master at about
            // 0.002 give 0.251.
            ASSERT_NEAR (l[(size_t) k], from + (to - from) * progress, 1e-4f) << "source " << source << " sample " << k;
            if (k > 0)
                largestStep = std::max (largestStep, std::abs (l[(size_t) k] - l[(size_t) k - 1]));
        }
        // One step is only about 0.000086, less than the tolerance above, so this line is what
        // rules out a fade that ends a sample early.
        EXPECT_NE (l[(size_t) steps - 2], to);
        for (size_t k = (size_t) steps; k < l.size(); ++k)
            ASSERT_EQ (l[k], to) << "source " << source << " sample " << k;
        // An even fade moves about 0.5 / 5760 per sample, and the limit is twice that, so any jump
        // stands out.
        EXPECT_LT (largestStep, 1.0f / (float) steps); // no click
    }
}

TEST (ListenSource, OriginalEqualsMasterOnceFadesEndWithAllModulesOff)
{
    auto master = makeProcessor();
    auto original = makeProcessor();
    // The source changes after prepareToPlay, so this processor starts on the master and fades to
    // the original over the first 5760 samples.
    original->listening.listenSource = 1;

    std::mt19937 random (3);
    std::uniform_real_distribution<float> uniform (-0.5f, 0.5f);
    std::vector<float> l ((size_t) rate / 2), r (l.size());
    for (size_t i = 0; i < l.size(); ++i)
    {
        l[i] = uniform (random);
        r[i] = uniform (random);
    }
    auto l2 = l, r2 = r;
    processBlocks (*master, l, r);
    processBlocks (*original, l2, r2);

    // The comparison starts after the fade, whose mixing of two equal signals may round. From then
    // on bit equality also proves that the original is lined up with the master to the sample.
    const size_t fadeEnd = (size_t) std::floor (0.12 * rate);
    for (size_t i = fadeEnd; i < l.size(); ++i)
    {
        ASSERT_EQ (l[i], l2[i]) << i;
        ASSERT_EQ (r[i], r2[i]) << i;
    }
}

TEST (ReferenceAudition, PlaysFromTheRequestedPositionAndWaitsForTheLock)
{
    const int length = 10 * (int) rate;
    auto p = makeProcessor();
    p->referenceTrack.referencePlayback.setSize (2, length);
    for (int k = 0; k < length; ++k)
    {
        // Each sample encodes its own index, so the output tells which position is playing: index
        // 0 holds 0.0000001, not silence, and the last about 0.048. The right channel is negated
        // to expose swapped channels.
        p->referenceTrack.referencePlayback.setSample (0, k, (float) (k + 1) * 1.0e-7f);
        p->referenceTrack.referencePlayback.setSample (1, k, -(float) (k + 1) * 1.0e-7f);
    }
    p->listening.listenSource = 2;

    // Silent input: what is heard is the reference alone. Let the fade in finish first.
    std::vector<float> l ((size_t) (0.2 * rate), 0.0f), r (l);
    processBlocks (*p, l, r);
    const int fadeSteps = (int) std::floor (0.12 * rate);
    EXPECT_EQ (l.back(), (float) l.size() * 1.0e-7f); // faded-in samples advanced the position too
    // Sample 5759 is the last of the fade and already carries the full reference level.
    EXPECT_NEAR (l[(size_t) fadeSteps - 1], (float) fadeSteps * 1.0e-7f, 1e-9f);

    struct Seek
    {
        float request;
        int expectedIndex;
    };
    // A request is a fraction of the length. 1.0 lands at 0.9999 of it, index 479952, so playback
    // wraps to the start 48 samples later. NaN and -1 are no request, and the reference plays on
    // from where it was.
    const Seek seeks[] = { { 0.5f, length / 2 }, { 1.0f, (int) ((double) length * 0.9999) }, { 0.0f, 0 }, { std::nanf (""), -1 }, { -1.0f, -1 } };
    int expectedNext = (int) l.size();
    for (const auto& seek : seeks)
    {
        SCOPED_TRACE (seek.request);
        p->referenceTrack.referenceSeekRequest = seek.request;
        std::vector<float> a ((size_t) hostBlock, 0.0f), b (a);
        processBlocks (*p, a, b);
        const int start = seek.expectedIndex >= 0 ? seek.expectedIndex : expectedNext;
        for (int i = 0; i < hostBlock; ++i)
        {
            const int index = (start + i) % length;
            ASSERT_EQ (a[(size_t) i], p->referenceTrack.referencePlayback.getSample (0, index)) << i;
            ASSERT_EQ (b[(size_t) i], p->referenceTrack.referencePlayback.getSample (1, index)) << i;
        }
        expectedNext = (start + hostBlock) % length;
        // The published position is the next sample to be played, so after the wrap from 479952 it
        // stands for index 432.
        EXPECT_NEAR (p->referenceTrack.referencePlayPosition.load(), (float) expectedNext / (float) length, 1e-6f);
    }

    // While the message thread holds the buffer the reference is silent and the seek waits.
    p->referenceTrack.referenceBusy.enter();
    p->referenceTrack.referenceSeekRequest = 0.25f;
    std::vector<float> a ((size_t) hostBlock, 0.0f), b (a);
    processBlocks (*p, a, b);
    // Released before the checks, since a failing ASSERT leaves the test at once and would leave
    // the lock held.
    p->referenceTrack.referenceBusy.exit();
    for (float x : a)
        ASSERT_EQ (x, 0.0f);
    EXPECT_EQ (p->referenceTrack.referenceSeekRequest.load(), 0.25f);

    processBlocks (*p, a, b);
    // The postponed seek takes effect on the very first sample, at index 120000, and the request
    // then returns to its idle value of -1.
    EXPECT_EQ (a[0], p->referenceTrack.referencePlayback.getSample (0, length / 4));
    EXPECT_EQ (p->referenceTrack.referenceSeekRequest.load(), -1.0f);
}

TEST (ReferenceAudition, ReferenceIsLevelMatchedToTheOriginal)
{
    auto p = makeProcessor();
    const int length = (int) rate;
    p->referenceTrack.referencePlayback.setSize (2, length);
    for (int k = 0; k < length; ++k)
        for (int c = 0; c < 2; ++c)
            p->referenceTrack.referencePlayback.setSample (c, k, 0.25f);
    // The loudness is given by hand and need not match the constant 0.25 in the buffer. The match
    // works from this figure: an original at -14 against a reference at -10 makes -4 dB, so about
    // 0.158 is heard.
    p->referenceTrack.referenceTrackLufs = -10.0f;

    ToneSource tone { std::pow (10.0, -14.0 / 20.0) };
    run (*p, tone, 3.2);
    p->listening.levelMatch = true;
    p->listening.listenSource = 2;

    // Output = reference x gain(-4 dB) once the fades end; the tone itself is faded out.
    juce::AudioBuffer<float> buffer (2, hostBlock);
    juce::MidiBuffer midi;
    // 300 ms is well past the 120 ms fade, and only the last block is examined.
    for (int b = 0; b < 30; ++b)
    {
        tone.fill (buffer);
        p->processBlock (buffer, midi);
    }
    EXPECT_NEAR (p->listening.levelMatchGainDb.load(), -4.0f, 0.05f);
    for (int i = 0; i < hostBlock; ++i)
        ASSERT_NEAR (buffer.getSample (0, i), 0.25f * std::pow (10.0f, -4.0f / 20.0f), 0.002f) << i;
}

TEST (ReferenceAudition, NoReferenceFadesToSilence)
{
    auto p = makeProcessor();
    ToneSource tone { 0.5 };
    run (*p, tone, 0.5);
    p->listening.listenSource = 2;
    const auto levels = run (*p, tone, 0.3);
    // The measured 100 ms start 200 ms after the switch, when the fade is over. The RMS is
    // compared directly because silence has no finite level in dB.
    EXPECT_EQ (levels.outputRms, 0.0);
}

TEST (OfflineRendering, ExportIsExactlyTheMasterWithoutANewPrepare)
{
    auto listened = makeProcessor (3.0f, -5.0f);
    auto reference = makeProcessor (3.0f, -5.0f);

    listened->listening.listenSource = 1;
    listened->listening.levelMatch = true;
    listened->listening.streamingService = 1;

    std::mt19937 random (11);
    std::uniform_real_distribution<float> uniform (-0.3f, 0.3f);
    // Both noise runs draw from one generator, so the offline part gets new material; the second
    // processor receives copies.
    auto makeNoise = [&] (size_t n) {
        std::vector<float> v (n);
        for (auto& x : v)
            x = uniform (random);
        return v;
    };

    // Realtime first, with every listening ramp away from its rest value.
    auto l = makeNoise ((size_t) (3.5 * rate)), r = makeNoise (l.size());
    auto l2 = l, r2 = r;
    processBlocks (*listened, l, r);
    processBlocks (*reference, l2, r2);
    // Without an audible difference beforehand, the equality checked later would prove nothing.
    ASSERT_NE (l.back(), l2.back());

    listened->setNonRealtime (true);
    reference->setNonRealtime (true);
    l = makeNoise ((size_t) rate);
    r = makeNoise (l.size());
    l2 = l;
    r2 = r;
    processBlocks (*listened, l, r);
    processBlocks (*reference, l2, r2);
    // The comparison begins at sample 0: the ramps must drop out at once, with no tail reaching
    // into the export.
    for (size_t i = 0; i < l.size(); ++i)
    {
        ASSERT_EQ (l[i], l2[i]) << i;
        ASSERT_EQ (r[i], r2[i]) << i;
    }
    EXPECT_EQ (listened->listening.levelMatchGainDb.load(), 0.0f);
}

// At rest on the master the stage skips its full pass. An unknown streaming service plays as none
// but always takes the full pass, so the two processors below must agree bit for bit, in what is
// heard and in what is published, through every way of leaving the rest and coming back to it.
TEST (ListenSource, RestingOnTheMasterMatchesTheFullPass)
{
    auto resting = makeProcessor (2.0f, -1.5f);
    auto full = makeProcessor (2.0f, -1.5f);
    full->listening.streamingService = (int) kaldra::getStreamingServices().size() + 1;

    struct Step
    {
        const char* what;
        int source, service;
        bool match, offline;
        double seconds;
    };
    // Steps of 0.05 s are shorter than the 120 ms fade, so the next one turns around halfway
    // through it. The level match step lasts 3.5 s to fill its windows. Offline, the chosen
    // original and the match have to be ignored, then taken up again in realtime.
    const Step steps[] = {
        { "master at rest", 0, 0, false, false, 0.3 },
        { "original", 1, 0, false, false, 0.2 },
        { "back to the master", 0, 0, false, false, 0.3 },
        { "reference without a track", 2, 0, false, false, 0.05 },
        { "master mid-fade", 0, 0, false, false, 0.3 },
        { "level match", 0, 0, true, false, 3.5 },
        { "level match off", 0, 0, false, false, 0.3 },
        { "streaming preview", 0, 3, false, false, 0.5 },
        { "preview off", 0, 0, false, false, 0.6 },
        { "offline with the original chosen", 1, 0, true, true, 0.2 },
        { "realtime again", 1, 0, false, false, 0.05 },
        { "master again", 0, 0, false, false, 0.3 },
    };

    std::mt19937 random (5);
    std::uniform_real_distribution<float> uniform (-0.4f, 0.4f);
    // Host calls of uneven sizes, one-sample calls among them.
    const int sizes[] = { 1, 1, 7, 480, 1, 33, 256, 1, 129 };
    // Counts on across the steps, so they start at different places in the pattern of sizes.
    size_t call = 0;
    juce::MidiBuffer midi;
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        for (auto* p : { resting.get(), full.get() })
        {
            p->listening.listenSource = step.source;
            p->listening.levelMatch = step.match;
            p->setNonRealtime (step.offline);
        }
        resting->listening.streamingService = step.service;
        // The second processor takes a real service only when the step asks for one; otherwise it
        // goes back to the unknown number, or it would rest too and the comparison would be empty.
        if (step.service != 0)
            full->listening.streamingService = step.service;
        else
            full->listening.streamingService = (int) kaldra::getStreamingServices().size() + 1;

        // Whole calls are made until the time is reached, so a step may run over by part of its
        // last call.
        for (int done = 0; done < (int) (step.seconds * rate);)
        {
            const int n = std::min (sizes[call++ % std::size (sizes)], hostBlock);
            juce::AudioBuffer<float> a (2, n), b (2, n);
            for (int i = 0; i < n; ++i)
                for (int ch = 0; ch < 2; ++ch)
                {
                    const float x = uniform (random);
                    a.setSample (ch, i, x);
                    b.setSample (ch, i, x);
                }
            resting->processBlock (a, midi);
            full->processBlock (b, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << "call " << call << ", channel " << ch << ", sample " << i;
            // Published gains are compared after each call, because a display reads them even
            // while the stage rests.
            ASSERT_EQ (resting->listening.streamingGainDb.load(), full->listening.streamingGainDb.load()) << "call " << call;
            ASSERT_EQ (resting->listening.levelMatchGainDb.load(), full->listening.levelMatchGainDb.load()) << "call " << call;
            done += n;
        }
    }
}
