#include "engine/Parameters.h"

namespace kaldra
{
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { ParamID::inputGain, 1 }, "Input Gain",
                                                             juce::NormalisableRange<float> (-24.0f, 24.0f, 0.1f), 0.0f));
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { ParamID::outputGain, 1 }, "Output Gain",
                                                             juce::NormalisableRange<float> (-24.0f, 24.0f, 0.1f), 0.0f));
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { ParamID::matchSmooth, 2 }, "Match Smooth",
                                                             juce::NormalisableRange<float> (0.0f, 100.0f), 50.0f));
    return layout;
}
} // namespace kaldra
