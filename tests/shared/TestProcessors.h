/*
 * Provides do-nothing audio processors for tests that need a juce::AudioProcessor as a holder of
 * parameters, not of sound. The base type answers the required overrides with neutral values, so
 * it can be created directly, and a derived type adds its parameters in its constructor.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace testing_support
{
/** A bare processor with whatever parameters a test adds. */
struct BareProcessor : juce::AudioProcessor
{
    const juce::String getName() const override { return "Bare"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    // Leaves the buffer as it came, so input passes straight through. The using line below keeps
    // the base class's other overloads visible, which this override would otherwise hide.
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};

/** Three knobs a, b, c from 0 to 1, all starting at 0.5. */
struct ThreeKnobs : BareProcessor
{
    ThreeKnobs()
    {
        // addParameter takes ownership, and the order of the calls fixes the parameter indices: a
        // is 0, b is 1, c is 2.
        addParameter (a = new juce::AudioParameterFloat ({ "a", 1 }, "A", 0.0f, 1.0f, 0.5f));
        addParameter (b = new juce::AudioParameterFloat ({ "b", 1 }, "B", 0.0f, 1.0f, 0.5f));
        addParameter (c = new juce::AudioParameterFloat ({ "c", 1 }, "C", 0.0f, 1.0f, 0.5f));
    }

    // Borrowed pointers, valid only while the processor lives; do not delete them.
    juce::AudioParameterFloat* a = nullptr;
    juce::AudioParameterFloat* b = nullptr;
    juce::AudioParameterFloat* c = nullptr;
};
} // namespace testing_support
