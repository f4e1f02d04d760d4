#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <array>
#include <atomic>
#include <cstring>
#include <type_traits>

#include "engine/Parameters.h"

namespace kaldra
{
/** A parameter's raw value resolved once on the message thread, read lock-free on the audio thread.
    A parameter missing from the layout reads as its declared default instead of crashing. */
class BoundParameter
{
public:
    /** Resolves the declared parameter in state. */
    void bind (juce::AudioProcessorValueTreeState& state, const ParamDecl& decl)
    {
        fallbackValue = decl.defaultValue;
        raw = state.getRawParameterValue (decl.id);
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

/** What a module's per-block refresh read last time, so the coefficient maths (exp, pow, filter
    design) runs only in a block where a value changed: at one-sample blocks that maths was most
    of a call's fixed cost. Compared bit for bit, so a differing -0 or padding byte only costs a
    redundant refresh, never a missed one. */
template <typename Values>
class RefreshGate
{
public:
    static_assert (std::is_trivially_copyable_v<Values>);

    /** True, and remembers v, when v differs from the values passed last or after forget(). */
    bool changed (const Values& v) noexcept
    {
        if (valid && std::memcmp (&v, &last, sizeof (Values)) == 0)
            return false;
        std::memcpy (&last, &v, sizeof (Values));
        valid = true;
        return true;
    }

    /** The next changed() is true: after prepare, whose rate the coefficients depend on. */
    void forget() noexcept { valid = false; }

private:
    Values last {};
    bool valid = false;
};
} // namespace kaldra
