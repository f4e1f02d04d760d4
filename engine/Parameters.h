#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace kaldra
{
/** Builds the processor's whole automatable parameter set in host order. */
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

namespace ParamID
{
    inline const juce::String inputGain { "input_gain" };
    inline const juce::String outputGain { "output_gain" };
    inline const juce::String matchSmooth { "match_smooth" };
} // namespace ParamID
} // namespace kaldra
