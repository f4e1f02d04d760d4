// processBlock reads the parameters only in blocks where the change counter moved. The reference is a
// twin processor forced to read every parameter before every block: whatever path a change takes (an
// editor gesture, a host's automation from another thread, a saved state, a program), the two outputs
// must stay bit for bit the same. A path that changed a value without moving the counter would leave
// the gated processor on its old settings and split the two.
#include "engine/KaldraMasterProcessor.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include <thread>

using namespace kaldra;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 32;

juce::RangedAudioParameter& parameter (KaldraMasterProcessor& p, const juce::String& id)
{
    auto* param = p.parameters.getParameter (id);
    EXPECT_NE (param, nullptr) << id;
    return *param;
}

// A host's automation as the plug-in wrappers deliver it: the value set without a gesture, then the
// listeners told, here from a thread of its own.
void automateFromHostThread (KaldraMasterProcessor& p, const juce::String& id, float plain)
{
    std::thread host ([&p, id, plain] {
        auto& param = parameter (p, id);
        const float normalised = param.convertTo0to1 (plain);
        param.setValue (normalised);
        param.sendValueChangedMessageToListeners (normalised);
    });
    host.join();
}

void setFromEditor (KaldraMasterProcessor& p, const juce::String& id, float plain)
{
    auto& param = parameter (p, id);
    param.beginChangeGesture();
    param.setValueNotifyingHost (param.convertTo0to1 (plain));
    param.endChangeGesture();
}

// A state saved from another instance whose settings differ from the running ones.
juce::MemoryBlock differentState()
{
    KaldraMasterProcessor other;
    test::setPlain (other, "tape_drive", 75.0f);
    test::setPlain (other, "dyn_chan", 1.0f);
    test::setPlain (other, "eq3_gain", -5.0f);
    test::setPlain (other, "output_gain", -2.5f);
    juce::MemoryBlock state;
    other.getStateInformation (state);
    return state;
}

struct Change
{
    int block; // counted from the first block whose output carries processed input
    const char* what;
    std::function<void (KaldraMasterProcessor&)> apply;
};
} // namespace

TEST (ParameterGeneration, SkippingReadsInQuietBlocksSoundsLikeReadingEveryBlock)
{
    const juce::MemoryBlock state = differentState();

    const Change changes[] = {
        { 20, "editor gesture on a module setting", [] (auto& p) { setFromEditor (p, "clip_drive", 6.0f); } },
        { 45, "host automation of the limiter threshold", [] (auto& p) { automateFromHostThread (p, "max_threshold", -8.0f); } },
        { 70, "host automation of the input gain", [] (auto& p) { automateFromHostThread (p, "input_gain", 4.0f); } },
        { 95, "module channel choice", [] (auto& p) { setFromEditor (p, "vc_chan", 2.0f); } },
        { 120, "module switched off", [] (auto& p) { automateFromHostThread (p, "tape_on", 0.0f); } },
        { 150, "module switched back on", [] (auto& p) { setFromEditor (p, "tape_on", 1.0f); } },
        { 180, "two settings in one quiet stretch", [] (auto& p) { setFromEditor (p, "res_amount", 90.0f); automateFromHostThread (p, "eq3_gain", 6.0f); } },
        { 230, "saved state restored", [&state] (auto& p) { p.setStateInformation (state.getData(), (int) state.getSize()); } },
        { 280, "factory program", [] (auto& p) { p.setCurrentProgram (2); } },
    };

    KaldraMasterProcessor gated, everyBlock;
    for (auto* p : { &gated, &everyBlock })
    {
        for (auto& id : test::moduleSwitchIds())
            test::setPlain (*p, id, 1.0f);
        test::setPlain (*p, "dither_on", 0.0f);
        p->setNonRealtime (false);
        p->prepareToPlay (rate, blockSize);
    }

    // Changes land once processed audio comes out, so each one shows in the compared output.
    const int firstAudible = gated.getLatencySamples() / blockSize + 2;
    const int numBlocks = firstAudible + 340;

    juce::AudioBuffer<float> a (2, blockSize), b (2, blockSize);
    juce::MidiBuffer midi;
    juce::Random rng (11);
    size_t next = 0;
    for (int block = 0; block < numBlocks; ++block)
    {
        while (next < std::size (changes) && firstAudible + changes[next].block == block)
        {
            changes[next].apply (gated);
            changes[next].apply (everyBlock);
            ++next;
        }

        for (int i = 0; i < blockSize; ++i)
        {
            const double t = (double) (block * blockSize + i) / rate;
            const float kick = (float) (0.7 * std::sin (2.0 * juce::MathConstants<double>::pi * 58.0 * t)
                                        * std::exp (-std::fmod (t, 0.12) / 0.04));
            const float l = kick + 0.15f * (rng.nextFloat() - 0.5f);
            const float r = 0.8f * kick + 0.15f * (rng.nextFloat() - 0.5f);
            a.setSample (0, i, l);
            a.setSample (1, i, r);
            b.setSample (0, i, l);
            b.setSample (1, i, r);
        }

        gated.processBlock (a, midi);
        everyBlock.updateModulesFromParameters();
        everyBlock.processBlock (b, midi);

        const char* lastChange = next == 0 ? "none yet" : changes[next - 1].what;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i))
                    << "block " << block << ", channel " << ch << ", sample " << i << ", after: " << lastChange;
    }
    EXPECT_EQ (next, std::size (changes));
}
