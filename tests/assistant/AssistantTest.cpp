/*
 * Checks the assistant with loudness readings planted in the meters instead of rendered sound, so
 * tick counts, gates and thresholds come out exact. Some tests start a job and step it through
 * feedTicks, which fires the timer callback by hand; others set the target, state and readings
 * directly and call a single stage of the work. The outcome is read from the parameters, the
 * assistant's state and its texts. Each case builds its own processor, so nothing carries over
 * between tests.
 */
#include "support/ProcessorHarness.h"

#include <cmath>

using kaldra::KaldraMasterProcessor;
namespace AS = kaldra::AssistantState;
using namespace kaldra::test;

namespace
{
// Each tick is one silent block, then the readings, then the timer callback. The readings must be
// stored after processBlock, so its own metering of the silence cannot replace them, and before
// the callback that acts on them.
void feedTicks (KaldraMasterProcessor& p, int ticks, float momentaryLufs, bool withAudio = true, float integratedLufs = -100.0f)
{
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    for (int t = 0; t < ticks; ++t)
    {
        if (withAudio)
        {
            block.clear();
            p.processBlock (block, midi);
        }
        // Fixed loudness readings make the gate deterministic.
        p.inputMeter.momentaryLufs.store (momentaryLufs);
        p.outputMeter.momentaryLufs.store (momentaryLufs);
        // -100 means leave the integrated value alone, so a test can plant it on the one tick
        // where it matters.
        if (integratedLufs > -100.0f)
            p.inputMeter.integratedLufs.store (integratedLufs);
        p.assistant.timerCallback();
    }
}
} // namespace

// The job ends on audible tick 201: 200 loud ticks, 5 quiet ones that do not count and 1 more, 206
// in all. Readings of -2 and -30 are held to -4 and -20, while -9.25 lies in between and is only
// rounded for display.
TEST (Assistant, CaptureTakesTwoHundredAndOneAudibleTicksAndClampsLoudness)
{
    const struct
    {
        float measured;
        const char* shown;
    } cases[] = { { -2.0f, "-4.0" }, { -30.0f, "-20.0" }, { -9.25f, "-9.2" } };
    for (auto c : cases)
    {
        KaldraMasterProcessor p;
        p.prepareToPlay (48000.0, 512);
        p.assistant.assistantTarget = 3;
        p.startReferenceCapture();
        EXPECT_EQ (p.assistant.assistantState, AS::capturingReference);
        EXPECT_TRUE (p.assistant.isTimerRunning());
        feedTicks (p, 200, -20.0f);
        EXPECT_EQ (p.assistant.assistantState, AS::capturingReference);
        feedTicks (p, 5, -60.0f); // a pause does not count
        EXPECT_EQ (p.assistant.statusText, juce::String ("Waiting for audio... start playback."));
        feedTicks (p, 1, -20.0f, true, c.measured);
        EXPECT_EQ (p.assistant.assistantState, AS::done);
        EXPECT_FALSE (p.assistant.isTimerRunning());
        EXPECT_EQ (p.assistant.assistantTarget, 10);
        EXPECT_TRUE (p.assistant.hasCapturedReference && p.assistant.hasMatchReference);
        EXPECT_EQ (p.assistant.statusText, "Reference captured (" + juce::String (c.shown) + " LUFS). Now play YOUR track and press Listen to match it.");
    }
}

TEST (Assistant, FrozenHostLeavesTheJobWaiting)
{
    KaldraMasterProcessor p;
    p.prepareToPlay (48000.0, 512);
    p.startLearning();
    // 400 ticks are far more than the 160 with which the next test finishes the same job, so the
    // wait cannot be put down to too few ticks.
    feedTicks (p, 400, -12.0f, false); // meters read loud, but no audio is processed
    EXPECT_EQ (p.assistant.assistantState, AS::learningTrack);
    EXPECT_EQ (p.assistant.assistantProgress, 0.0f);
    EXPECT_EQ (p.assistant.statusText, juce::String ("Waiting for audio... start playback."));
}

TEST (Assistant, LearningWithoutReferenceEndsFlat)
{
    KaldraMasterProcessor p;
    p.prepareToPlay (48000.0, 512);
    p.startLearning();
    feedTicks (p, 159, -12.0f);
    EXPECT_EQ (p.assistant.assistantState, AS::learningTrack);
    feedTicks (p, 1, -12.0f);
    EXPECT_EQ (p.assistant.assistantState, AS::done);
    EXPECT_TRUE (p.assistant.hasMatchSource);
    EXPECT_EQ (p.assistant.statusText, juce::String ("Your track is learned. Now capture a reference (Capture Ref, or load a reference file)."));
    for (float g : p.chain.matchEq.publishedGains)
        EXPECT_EQ (g, 0.0f);
}

TEST (Assistant, ListeningTowardsAMissingReferenceOnlySaysSo)
{
    KaldraMasterProcessor p;
    p.startListening (10);
    EXPECT_EQ (p.assistant.assistantState, AS::idle);
    EXPECT_FALSE (p.assistant.isTimerRunning());
    EXPECT_EQ (p.assistant.assistantTarget, 10);
    EXPECT_EQ (p.assistant.statusText, juce::String ("No reference captured yet: play a reference track and press Capture Ref first."));
    // A negative target is held to 0, and listening starts at once because that target needs no
    // captured reference.
    p.startListening (-3);
    EXPECT_EQ (p.assistant.assistantTarget, 0);
    EXPECT_EQ (p.assistant.assistantState, AS::listening);
    p.cancelAssistant();
    EXPECT_EQ (p.assistant.assistantState, AS::idle);
    EXPECT_EQ (p.assistant.statusText, juce::String ("Assistant cancelled."));
    EXPECT_FALSE (p.assistant.isTimerRunning());
}

TEST (Assistant, ListeningAppliesTheTargetAfterOneHundredSixtyTicks)
{
    KaldraMasterProcessor p;
    p.prepareToPlay (48000.0, 512);
    p.startListening (1); // Hard / Industrial
    feedTicks (p, 159, -15.0f);
    EXPECT_EQ (p.assistant.assistantState, AS::listening);
    // Tick 160 is the one that applies the target, so the integrated -20 is planted there. The
    // threshold expected below is (-20 + 7) * 1.1 = -14.3, inside the -24 to 0 range.
    feedTicks (p, 1, -15.0f, true, -20.0f);
    EXPECT_EQ (p.assistant.assistantState, AS::fineTuningLoudness);
    EXPECT_TRUE (p.assistant.isTimerRunning());
    EXPECT_EQ (p.getParameterValue ("clip_on"), 1.0f);
    EXPECT_NEAR (p.getParameterValue ("clip_ceiling"), 0.0f, 1e-4f);
    EXPECT_NEAR (p.getParameterValue ("max_threshold"), juce::jlimit (-24.0f, 0.0f, (-20.0f + 7.0f) * 1.1f), 0.051f);
    EXPECT_NEAR (p.getParameterValue ("dyn1_thresh"), -22.0f, 0.051f);
    EXPECT_NEAR (p.getParameterValue ("dyn3_thresh"), -30.0f, 0.051f);
    EXPECT_NEAR (p.getParameterValue ("img_mono_freq"), 130.0f, 0.01f);
    EXPECT_GE (p.assistant.assistantReport.size(), 9);
}

// The start threshold is (T - goal) * 1.1, held to -24 to 0. With a goal of -8, -20 gives -12 *
// 1.1 = -13.2, -35 gives -29.7 and stops at -24, and -6 gives 2.2 and stops at 0.
TEST (Assistant, LimiterStartTable)
{
    const struct
    {
        float T;
        int target;
        float threshold;
    } cases[] = { { -20, 0, -13.2f }, { -35, 0, -24 }, { -6, 0, 0 } };
    for (auto c : cases)
    {
        KaldraMasterProcessor p;
        p.assistant.assistantTarget = c.target;
        p.inputMeter.integratedLufs.store (c.T);
        p.applyAssistantTarget();
        EXPECT_NEAR (p.getParameterValue ("max_threshold"), c.threshold, 0.051f) << c.T;
    }
}

TEST (Assistant, LoudnessPassesFollowTheSecantRule)
{
    KaldraMasterProcessor p;
    p.assistant.assistantTarget = 0; // -8 LUFS
    p.assistant.assistantState = AS::fineTuningLoudness;
    setPlain (p, "max_threshold", -6.0f);
    p.outputMeter.integratedLufs.store (-10.0f);
    p.runLoudnessPass();
    // The output is 2 LU below its goal, and this first pass, with no earlier pass to take a slope
    // from, lowers the threshold by 2.5 dB.
    EXPECT_NEAR (p.getParameterValue ("max_threshold"), -8.5f, 0.051f);
    EXPECT_EQ (p.assistant.assistantState, AS::fineTuningLoudness);
    EXPECT_EQ (p.assistant.loudnessPass, 1);

    p.outputMeter.integratedLufs.store (-8.3f);
    const float th = p.getParameterValue ("max_threshold");
    p.runLoudnessPass();
    // Loudness rose 1.7 LU for 2.5 dB of threshold, a slope of 0.68, so the missing 0.3 LU needs
    // about 0.44 dB more: from -8.5 to about -8.94. th is read before the pass, which overwrites
    // the parameter.
    const float slope = juce::jlimit (0.15f, 1.0f, (-8.3f + 10.0f) / (-6.0f - th));
    EXPECT_NEAR (p.getParameterValue ("max_threshold"), th - 0.3f / slope, 0.051f);

    // Within 0.25 LU: written, then finished with the report and the streaming hint (6.0 dB).
    p.outputMeter.integratedLufs.store (-8.1f);
    p.assistant.sourceLufs = -14.0f;
    p.runLoudnessPass();
    EXPECT_EQ (p.assistant.assistantState, AS::done);
    EXPECT_TRUE (p.assistant.assistantReport[p.assistant.assistantReport.size() - 1].contains ("about 6.0 dB quieter"));
    EXPECT_TRUE (p.assistant.statusText.startsWith ("Peak-Time / Berlin done. Source -14.0 LUFS, target -8.0 LUFS."));
}

TEST (Assistant, UnreachableTargetEndsWithTheDriveMessage)
{
    KaldraMasterProcessor p;
    p.assistant.assistantTarget = 5; // -11 LUFS, no streaming line
    setPlain (p, "max_threshold", -20.0f);
    // This is 29 LU short of the goal with only 4 dB left above the -24 floor, so a single pass
    // uses up the range and ends the job.
    p.outputMeter.integratedLufs.store (-40.0f);
    p.runLoudnessPass();
    EXPECT_EQ (p.assistant.assistantState, AS::done);
    EXPECT_NEAR (p.getParameterValue ("max_threshold"), -24.0f, 1e-4f);
    EXPECT_EQ (p.assistant.statusText, juce::String ("Done, but the target needs more than 24 dB of drive. Raise Input Gain or pick a quieter target."));
    EXPECT_FALSE (p.assistant.assistantReport[p.assistant.assistantReport.size() - 1].startsWith ("Streaming"));
}

TEST (Assistant, MatchingTrackGivesWithinLinesAndVinylRules)
{
    KaldraMasterProcessor p;
    p.assistant.assistantTarget = 8; // vinyl
    p.inputMeter.integratedLufs.store (-14.0f);
    p.applyAssistantTarget(); // empty analyser: every octave equal, curve differences only
    EXPECT_NEAR (p.getParameterValue ("eq1_freq"), 30.0f, 0.5f);
    EXPECT_LE (p.getParameterValue ("eq7_gain"), 1.0f);
    EXPECT_EQ (p.getParameterValue ("exc_on"), 0.0f);
    // The report lines are joined first, so the phrase is found in whichever line it stands.
    EXPECT_TRUE (p.assistant.assistantReport.joinIntoString ("\n").contains ("and cut cleanly to vinyl."));
}
