#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <cmath>

namespace kaldra
{
/** Current plain value of a layout parameter, 0 for an ID the layout lacks; lock-free, any thread. */
inline float plainParameterValue (const juce::AudioProcessorValueTreeState& tree, const juce::String& parameterId)
{
    if (auto* raw = tree.getRawParameterValue (parameterId))
        return raw->load();
    return 0.0f;
}

/** Sets a parameter by plain value inside a change gesture, as a user's edit; unknown IDs and
    non-finite values are ignored. Message thread. */
inline void setPlainParameterValue (juce::AudioProcessorValueTreeState& tree, const juce::String& parameterId, float plainValue)
{
    auto* param = tree.getParameter (parameterId);
    if (param == nullptr || ! std::isfinite (plainValue))
        return;
    const auto& range = param->getNormalisableRange();
    param->beginChangeGesture();
    param->setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (plainValue)));
    param->endChangeGesture();
}

/** A value that always reads zero, for a slot that has no parameter; nothing writes it. */
inline std::atomic<float>* unboundParameter() noexcept
{
    static std::atomic<float> zero { 0.0f };
    return &zero;
}

/** The raw value of a layout parameter, resolved once so the audio thread never looks up strings.
    An ID the layout lacks reads as zero instead of crashing. */
inline std::atomic<float>* bindRawParameter (juce::AudioProcessorValueTreeState& tree, const juce::String& parameterId)
{
    if (auto* raw = tree.getRawParameterValue (parameterId))
        return raw;
    jassertfalse; // every caller names a layout parameter
    return unboundParameter();
}
} // namespace kaldra
