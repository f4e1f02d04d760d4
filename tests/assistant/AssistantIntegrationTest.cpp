// The assistant end to end on rendered audio: pink noise through the whole chain, the
// timer driven by hand every 50 ms of audio, loudness checked by libebur128.
#include "support/AudioFixtures.h"
#include "support/ProcessorHarness.h"

using kaldra::KaldraMasterProcessor;
namespace AS = kaldra::AssistantState;
using namespace kaldra::test;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 480;
constexpr int blocksPerTick = 5; // 50 ms

// Paul Kellet's pink filter, scaled to a finished-mix level.
struct Pink
{
    juce::Random rng { 17 };
    double b[7] {};
    float next (float gain)
    {
        const double w = rng.nextFloat() - 0.5;
        b[0] = 0.99886 * b[0] + w * 0.0555179;
        b[1] = 0.99332 * b[1] + w * 0.0750759;
        b[2] = 0.96900 * b[2] + w * 0.1538520;
        b[3] = 0.86650 * b[3] + w * 0.3104856;
        b[4] = 0.55000 * b[4] + w * 0.5329522;
        b[5] = -0.7616 * b[5] - w * 0.0168980;
        const double y = b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + w * 0.5362;
        b[6] = w * 0.115926;
        return (float) y * gain;
    }
};

/** Plays pink noise through the processor, ticking the assistant; returns the master of the last `tailSeconds`. */
juce::AudioBuffer<float> play (KaldraMasterProcessor& p, Pink& pink, int maxTicks, double tailSeconds, float gain)
{
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    const int tailBlocks = (int) (tailSeconds * rate / block);
    juce::AudioBuffer<float> tail (2, tailBlocks * block);
    for (int t = 0; t < maxTicks && p.assistant.assistantState != AS::done; ++t)
    {
        for (int b = 0; b < blocksPerTick; ++b)
        {
            for (int i = 0; i < block; ++i)
            {
                const float v = pink.next (gain);
                buffer.setSample (0, i, v);
                buffer.setSample (1, i, 0.9f * v + pink.next (gain * 0.3f));
            }
            p.processBlock (buffer, midi);
        }
        p.assistant.timerCallback();
    }
    // Let the last threshold settle past the 50 ms drive ramp, then record the master.
    for (int b = 0; b < 20 + tailBlocks; ++b)
    {
        for (int i = 0; i < block; ++i)
        {
            const float v = pink.next (gain);
            buffer.setSample (0, i, v);
            buffer.setSample (1, i, 0.9f * v + pink.next (gain * 0.3f));
        }
        p.processBlock (buffer, midi);
        if (b >= 20)
            for (int ch = 0; ch < 2; ++ch)
                tail.copyFrom (ch, (b - 20) * block, buffer, ch, 0, block);
    }
    return tail;
}
} // namespace

TEST (AssistantIntegration, GenreTargetEndsWithinHalfALoudnessUnitOfItsGoal)
{
    // The limiter can only add drive, so each track starts below its goal.
    const struct
    {
        int target;
        float gain;
    } cases[] = { { 0, 0.25f }, { 9, 0.05f } }; // -8 and -14 LUFS
    for (auto c : cases)
    {
        const int target = c.target;
        KaldraMasterProcessor p;
        p.prepareToPlay (rate, block);
        p.startListening (target);
        Pink pink;
        const auto master = play (p, pink, 200 + 4 * 100 + 10, 6.0, c.gain);
        ASSERT_EQ (p.assistant.assistantState, AS::done) << p.assistant.statusText;
        const float goal = kaldra::getGenreTargets()[(size_t) target].targetLufs;
        const bool unreachable = p.assistant.statusText.startsWith ("Done, but the target needs more than 24 dB of drive.");
        if (! unreachable)
        {
            EXPECT_NEAR (ebuIntegrated (master, rate), goal, 0.5) << "target " << target << ": " << p.assistant.statusText;
        }
        EXPECT_TRUE (p.assistant.assistantReport[p.assistant.assistantReport.size() - (goal > -10.0f ? 2 : 1)].startsWith ("Loudness: limiter threshold"));
    }
}

TEST (AssistantIntegration, TargetQuieterThanTheTrackTurnsTheOutputDown)
{
    // Pink noise at -9 LUFS against the -14 LUFS target: with the limiter at 0 dB threshold the
    // master is still too loud, so the output gain has to take the rest.
    const int target = 9;
    const float goal = kaldra::getGenreTargets()[(size_t) target].targetLufs;
    ASSERT_FLOAT_EQ (goal, -14.0f);

    // The input level is measured, not assumed: scale the noise to -9 LUFS by libebur128.
    juce::AudioBuffer<float> probe (2, (int) (10.0 * rate));
    {
        Pink pink;
        for (int i = 0; i < probe.getNumSamples(); ++i)
        {
            const float v = pink.next (0.1f);
            probe.setSample (0, i, v);
            probe.setSample (1, i, 0.9f * v + pink.next (0.03f));
        }
    }
    const float gain = 0.1f * std::pow (10.0f, (float) (-9.0 - ebuIntegrated (probe, rate)) / 20.0f);

    KaldraMasterProcessor p;
    p.prepareToPlay (rate, block);
    p.startListening (target);
    Pink pink;
    const auto master = play (p, pink, 200 + 5 * 100 + 10, 6.0, gain);
    ASSERT_EQ (p.assistant.assistantState, AS::done) << p.assistant.statusText;
    EXPECT_NEAR (ebuIntegrated (master, rate), goal, 0.5) << p.assistant.statusText;
    EXPECT_LT (p.getParameterValue ("output_gain"), -1.0f);
    EXPECT_TRUE (p.assistant.assistantReport.joinIntoString ("\n").contains ("dB: the track was louder than the target."))
        << p.assistant.assistantReport.joinIntoString ("\n");
    EXPECT_TRUE (p.assistant.statusText.contains (", reached ")) << p.assistant.statusText;
    std::cout << "[ target ] " << p.assistant.statusText << " | " << p.assistant.assistantReport.joinIntoString (" | ") << " | master " << ebuIntegrated (master, rate) << "\n";
}

TEST (AssistantIntegration, ApplyingIsOneUndoStepAndEachPassOneMore)
{
    KaldraMasterProcessor p;
    p.prepareToPlay (rate, block);
    auto quiet = [&p] { for (int i = 0; i < 4; ++i) p.history.timerCallback(); };
    quiet();
    const auto before = p.history.undoStack.size();
    std::vector<float> untouched;
    for (auto* param : p.getParameters())
        untouched.push_back (param->getValue());

    p.startListening (0);
    Pink pink;
    // Up to the application of the target: one step for the whole target.
    for (int t = 0; t < 200 && p.assistant.assistantState != AS::fineTuningLoudness; ++t)
        play (p, pink, 1, 0.0, 0.25f);
    ASSERT_EQ (p.assistant.assistantState, AS::fineTuningLoudness);
    quiet();
    EXPECT_EQ (p.history.undoStack.size(), before + 1);
    EXPECT_NEAR (p.getParameterValue ("eq2_freq"), 90.0f, 0.5f);

    // The first loudness pass: one more step.
    play (p, pink, 100, 0.0, 0.25f);
    quiet();
    const auto afterPass = p.history.undoStack.size();
    if (p.assistant.assistantState == AS::fineTuningLoudness || afterPass > before + 1)
    {
        EXPECT_EQ (afterPass, before + 2);
    }

    // Undoing back over the application restores the untouched chain in one go.
    while (p.history.undoStack.size() > before)
        p.history.undo();
    const auto& params = p.getParameters();
    for (int i = 0; i < params.size(); ++i)
        EXPECT_FLOAT_EQ (params[i]->getValue(), untouched[(size_t) i]) << params[i]->getName (64);
}

TEST (AssistantIntegration, CancelWorksAtEveryStage)
{
    const struct
    {
        int ticks;
        int state;
    } stages[] = { { 20, AS::listening }, { 190, AS::fineTuningLoudness } };
    for (auto s : stages)
    {
        KaldraMasterProcessor p;
        p.prepareToPlay (rate, block);
        p.startListening (0);
        Pink pink;
        play (p, pink, s.ticks, 0.0, 0.25f);
        ASSERT_EQ (p.assistant.assistantState, s.state);
        p.cancelAssistant();
        EXPECT_EQ (p.assistant.assistantState, AS::idle);
        EXPECT_FALSE (p.assistant.isTimerRunning());
        EXPECT_EQ (p.assistant.statusText, juce::String ("Assistant cancelled."));
    }
    for (int job = 0; job < 2; ++job)
    {
        KaldraMasterProcessor p;
        p.prepareToPlay (rate, block);
        job == 0 ? p.startReferenceCapture() : p.startLearning();
        Pink pink;
        play (p, pink, 20, 0.0, 0.25f);
        EXPECT_NE (p.assistant.assistantState, AS::idle);
        p.cancelAssistant();
        EXPECT_EQ (p.assistant.assistantState, AS::idle);
        EXPECT_EQ (p.assistant.assistantProgress, 0.0f);
    }
}

TEST (AssistantIntegration, CaptureThenListenMastersTowardsTheReference)
{
    KaldraMasterProcessor p;
    p.prepareToPlay (rate, block);
    p.startReferenceCapture();
    Pink pink;
    play (p, pink, 210, 0.0, 0.3f);
    ASSERT_EQ (p.assistant.assistantState, AS::done);
    EXPECT_EQ (p.assistant.assistantTarget, 10);
    EXPECT_TRUE (p.assistant.statusText.startsWith ("Reference captured ("));
    // A captured reference is also the match reference; learning the track designs the match EQ.
    p.startLearning();
    play (p, pink, 170, 0.0, 0.3f);
    EXPECT_EQ (p.assistant.statusText, juce::String ("Your track is learned. Switch Match EQ on and set how much of the reference's tone you want."));
}
