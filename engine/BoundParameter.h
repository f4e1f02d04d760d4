#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <atomic>

namespace kaldra
{
/** A parameter's raw value resolved once on the message thread, read lock-free on the audio thread.
    An ID missing from the layout reads as the given default instead of crashing. */
class BoundParameter
{
public:
    /** Resolves id in state; keeps fallback when the layout has no such parameter. */
    void bind (juce::AudioProcessorValueTreeState& state, const juce::String& id, float fallback)
    {
        fallbackValue = fallback;
        raw = state.getRawParameterValue (id);
        jassert (raw != nullptr); // every module names a layout parameter
    }

    /** Current plain value. */
    float get() const noexcept { return raw != nullptr ? raw->load (std::memory_order_relaxed) : fallbackValue; }
    /** A switch is on above 0.5. */
    bool isOn() const noexcept { return get() > 0.5f; }
    /** A choice is its value truncated to an integer. */
    int choice() const noexcept { return (int) get(); }

private:
    std::atomic<float>* raw = nullptr;
    float fallbackValue = 0.0f;
};
} // namespace kaldra
