#include "engine/KaldraMasterProcessor.h"

namespace kaldra
{
KaldraMasterProcessor::KaldraMasterProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "KaldraMasterState", createParameterLayout()),
      history (parameters),
      link ("Orvane Mastering")
{
    captureLeft.assign (8192, 0.0f);
    captureRight.assign (8192, 0.0f);
    parameters.addParameterListener (ParamID::matchSmooth, this);
}

KaldraMasterProcessor::~KaldraMasterProcessor()
{
    parameters.removeParameterListener (ParamID::matchSmooth, this);
    cancelPendingUpdate();
    stopTimer();
}

void KaldraMasterProcessor::prepareToPlay (double newSampleRate, int maximumExpectedSamplesPerBlock)
{
    sampleRate = newSampleRate;
    maxBlockSize = juce::jmax (32, maximumExpectedSamplesPerBlock);
}

void KaldraMasterProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ignoreUnused (midi);
    juce::ScopedNoDenormals noDenormals;
    for (int ch = 2; ch < buffer.getNumChannels(); ++ch)
        buffer.clear (ch, 0, buffer.getNumSamples());
}

juce::AudioProcessorEditor* KaldraMasterProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}

void KaldraMasterProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::ignoreUnused (destData);
}

void KaldraMasterProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    juce::ignoreUnused (data, sizeInBytes);
}

bool KaldraMasterProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo()
        && layouts.getMainInputChannelSet() == juce::AudioChannelSet::stereo();
}

void KaldraMasterProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    juce::ignoreUnused (parameterID, newValue);
    triggerAsyncUpdate();
}

float KaldraMasterProcessor::getParameterValue (const juce::String& parameterId) const
{
    if (auto* raw = parameters.getRawParameterValue (parameterId))
        return raw->load();
    return 0.0f;
}
} // namespace kaldra

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new kaldra::KaldraMasterProcessor();
}
