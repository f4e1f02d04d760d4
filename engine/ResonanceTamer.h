#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace kaldra
{
/** Stand-in until the module lands: passes audio through. */
class ResonanceTamer
{
public:
    void bindParameters (juce::AudioProcessorValueTreeState& state) { juce::ignoreUnused (state); }
    void prepare (double sampleRate, int maxBlockSize) { juce::ignoreUnused (sampleRate, maxBlockSize); }
    void updateFromParameters() noexcept {}
    void setDeltaListen (bool shouldPlayRemoved) noexcept { juce::ignoreUnused (shouldPlayRemoved); }
    /** Runs whether the switch is on or not: it carries latency. */
    void process (float* first, float* second, int n, bool switchOn) noexcept { juce::ignoreUnused (first, second, n, switchOn); }
    int getLatencySamples() const noexcept { return 0; }
};
} // namespace kaldra
