#pragma once

#include <juce_core/juce_core.h>
#include <atomic>
#include <cmath>

namespace kaldra
{
/** Takes the value the audio thread raised since the last take, leaving 0 behind. */
inline float takeActivity (std::atomic<float>& value) noexcept { return value.exchange (0.0f); }

/** A reduction or level held on screen: a larger value replaces it, otherwise it decays. */
inline float holdLargest (float held, float newValue, float decay) noexcept
{
    return newValue > held ? newValue : held * decay;
}

/** A signed gain held on screen: a value of larger size replaces it, otherwise it decays. */
inline float holdLargestMagnitude (float held, float newValue, float decay) noexcept
{
    return std::abs (newValue) > std::abs (held) ? newValue : held * decay;
}

/** A reduction read as a cut, "-" before the held value: no reduction reads -0.0. */
inline juce::String reductionText (float heldDb) { return "-" + juce::String (heldDb, 1); }

/** A signed gain with "+" above 0 and one decimal: +2.4, -1.5, 0.0. The sign follows the value as
    shown, so a hold decaying from either side reads 0.0, never -0.0 or +0.0. */
inline juce::String signedGainText (float db)
{
    const juce::String digits (std::abs (db), 1);
    if (digits == "0.0")
        return digits;
    return (db > 0.0f ? "+" : db < 0.0f ? "-"
                                        : "")
         + digits;
}
} // namespace kaldra
