#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace qm
{
/** Stand-in until the history lands. */
class HaldenHistory
{
public:
    explicit HaldenHistory (juce::AudioProcessorValueTreeState& state) { juce::ignoreUnused (state); }
    void requestReset() {}
};
} // namespace qm
