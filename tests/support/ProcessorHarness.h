#pragma once

#include "engine/KaldraMasterProcessor.h"
#include <gtest/gtest.h>
#include <functional>
#include <memory>
#include <vector>

namespace kaldra::test
{
/** Sets a parameter by its plain value, the way a host or the editor would. */
inline void setPlain (KaldraMasterProcessor& p, const juce::String& id, float plainValue)
{
    auto* param = p.parameters.getParameter (id);
    if (param == nullptr)
    {
        ADD_FAILURE() << "no parameter " << id;
        return;
    }
    param->setValueNotifyingHost (param->convertTo0to1 (plainValue));
}

/** Runs one module slot over whole signals, reading the parameters once per block as the chain does. */
inline void runModuleSlot (KaldraMasterProcessor& p, int type, std::vector<float>& l, std::vector<float>& r, int block)
{
    for (size_t offset = 0; offset < l.size(); offset += (size_t) block)
    {
        const int n = (int) std::min<size_t> ((size_t) block, l.size() - offset);
        p.updateModulesFromParameters();
        p.processModule (type, l.data() + offset, r.data() + offset, n);
    }
}

/** Every module switch, as ID strings. */
inline const juce::StringArray& moduleSwitchIds()
{
    static const juce::StringArray ids { "eq_on", "le_on", "dyn_on", "exc_on", "img_on", "clip_on",
                                         "max_on", "match_on", "res_on", "tr_on", "tape_on", "vc_on" };
    return ids;
}

/** All modules off, unity gains, no dither: the chain must be a pure delay. */
inline void makeTransparent (KaldraMasterProcessor& p)
{
    for (auto& id : moduleSwitchIds())
        setPlain (p, id, 0.0f);
    setPlain (p, "input_gain", 0.0f);
    setPlain (p, "output_gain", 0.0f);
    setPlain (p, "dither_on", 0.0f);
}

/** Deterministic stereo test signal: a few tones plus seeded noise. */
inline juce::AudioBuffer<float> makeProgramme (int numSamples, double sampleRate, int seed = 1, float level = 0.3f)
{
    juce::AudioBuffer<float> b (2, numSamples);
    juce::Random rng (seed);
    for (int i = 0; i < numSamples; ++i)
    {
        const double t = i / sampleRate;
        const float tones = (float) (0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 55.0 * t)
                                     + 0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * 1234.5 * t)
                                     + 0.1 * std::sin (2.0 * juce::MathConstants<double>::pi * 9876.0 * t));
        b.setSample (0, i, level * (tones + 0.2f * (rng.nextFloat() * 2.0f - 1.0f)));
        b.setSample (1, i, level * (0.8f * tones + 0.2f * (rng.nextFloat() * 2.0f - 1.0f)));
    }
    return b;
}

/** Runs a whole buffer through the processor in host blocks whose sizes come from nextSize. */
inline juce::AudioBuffer<float> render (KaldraMasterProcessor& p, const juce::AudioBuffer<float>& input,
                                        const std::function<int()>& nextSize)
{
    juce::AudioBuffer<float> out (input);
    juce::MidiBuffer midi;
    int pos = 0;
    while (pos < out.getNumSamples())
    {
        const int n = juce::jmin (juce::jmax (1, nextSize()), out.getNumSamples() - pos);
        juce::AudioBuffer<float> view (out.getArrayOfWritePointers(), 2, pos, n);
        p.processBlock (view, midi);
        pos += n;
    }
    return out;
}

inline juce::AudioBuffer<float> render (KaldraMasterProcessor& p, const juce::AudioBuffer<float>& input, int blockSize)
{
    return render (p, input, [blockSize] { return blockSize; });
}
/** Runs the message loop until the processor's reference load is committed (or a minute passed). */
inline void finishReferenceLoad (KaldraMasterProcessor& p)
{
    const auto giveUp = juce::Time::getMillisecondCounterHiRes() + 60000.0;
    while (p.isReferenceLoading() && juce::Time::getMillisecondCounterHiRes() < giveUp)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    EXPECT_FALSE (p.isReferenceLoading()) << "the reference load did not finish";
}

/** Loads a reference file as the editor does: starts the load, runs the message loop until it is
    committed and returns its outcome (empty or the refusal message). */
inline juce::String loadReference (KaldraMasterProcessor& p, const juce::String& path)
{
    const auto started = p.loadReferenceFile (path);
    if (started.isNotEmpty())
        return started;
    finishReferenceLoad (p);
    juce::String outcome;
    EXPECT_TRUE (p.takeReferenceLoadResult (outcome)) << "no result for " << path;
    return outcome;
}
} // namespace kaldra::test
