#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <atomic>
#include <cstdint>

namespace kaldra
{
/** One counter that moves whenever any parameter of a state changes, so the audio thread can tell
    "nothing moved since the last block" with a single load instead of reading every parameter.

    It listens through the state's own listener list, which the state calls after storing the new
    raw value: a reader that sees the counter move therefore sees the value that moved it. Any thread
    may move it (hosts automate from the audio thread); moving it is one atomic add, no lock of its
    own and no allocation. */
class ParameterGeneration : private juce::AudioProcessorValueTreeState::Listener
{
public:
    /** Listens to every parameter of state; the state must outlive this object. */
    explicit ParameterGeneration (juce::AudioProcessorValueTreeState& stateToWatch) : state (stateToWatch)
    {
        forEachParameterId ([this] (const juce::String& id) { state.addParameterListener (id, this); });
    }

    ~ParameterGeneration() override
    {
        forEachParameterId ([this] (const juce::String& id) { state.removeParameterListener (id, this); });
    }

    /** The count of changes so far; acquire, so values stored before the change are visible. */
    std::uint32_t current() const noexcept { return count.load (std::memory_order_acquire); }

private:
    void parameterChanged (const juce::String&, float) override { count.fetch_add (1, std::memory_order_acq_rel); }

    template <typename Fn>
    void forEachParameterId (Fn&& fn)
    {
        for (auto* p : state.processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
                fn (ranged->paramID);
    }

    juce::AudioProcessorValueTreeState& state;
    std::atomic<std::uint32_t> count { 0 };

    JUCE_DECLARE_NON_COPYABLE (ParameterGeneration)
};

/** The audio thread's side: remembers the generation its last full read saw. */
class ParameterGenerationReader
{
public:
    /** Call just before reading every parameter: a change landing during the read moves the
        generation past the one recorded, so the next block reads again. */
    void markRead (const ParameterGeneration& generation) noexcept
    {
        seen = generation.current();
        valid = true;
    }

    /** True when a parameter changed since markRead, or markRead has not run since forget. */
    bool moved (const ParameterGeneration& generation) const noexcept { return ! valid || generation.current() != seen; }

    /** The next moved() is true. */
    void forget() noexcept { valid = false; }

private:
    std::uint32_t seen = 0;
    bool valid = false;
};
} // namespace kaldra
