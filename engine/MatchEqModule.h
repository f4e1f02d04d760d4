#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace kaldra
{
/** Stand-in until the module lands: passes audio through. */
class MatchEqModule
{
public:
    void bindParameters (juce::AudioProcessorValueTreeState& state) { juce::ignoreUnused (state); }
    void prepare (double sampleRate, int maxBlockSize) { juce::ignoreUnused (sampleRate, maxBlockSize); }
    void updateFromParameters() noexcept {}
    /** Called only while the module's switch is on. */
    void process (float* first, float* second, int n) noexcept { juce::ignoreUnused (first, second, n); }

    float publishedGains[15] {};
    std::atomic<int> gainVersion { 0 };
    juce::SpinLock gainLock;
};
} // namespace kaldra
