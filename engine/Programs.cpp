#include "engine/KaldraMasterProcessor.h"
#include "engine/Presets.h"

namespace kaldra
{
int KaldraMasterProcessor::getNumPrograms()
{
    return (int) getPresets().size();
}

const juce::String KaldraMasterProcessor::getProgramName (int index)
{
    const auto& presets = getPresets();
    if ((size_t) (unsigned) index >= presets.size())
        return {};
    return presets[(size_t) index].name;
}

void KaldraMasterProcessor::setCurrentProgram (int index)
{
    const auto& presets = getPresets();
    if ((size_t) (unsigned) index >= presets.size())
        return;

    currentProgram = index;

    // Plain value changes, no gestures: hosts see them as ordinary parameter updates.
    for (auto* parameter : getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr || ranged->paramID == ParamID::inputGain || ranged->paramID == ParamID::outputGain)
            continue;
        ranged->setValueNotifyingHost (ranged->getDefaultValue());
    }

    for (const auto& [id, value] : presets[(size_t) index].values)
        if (auto* parameter = parameters.getParameter (id))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (parameter->getNormalisableRange().snapToLegalValue (value)));
}

void KaldraMasterProcessor::chooseProgram (int index)
{
    if ((size_t) (unsigned) index >= getPresets().size())
        return;
    setCurrentProgram (index);
    // Reporting from inside the caller's stack would reach a host that may be busy in a call of its own.
    programReportPending = true;
    triggerAsyncUpdate();
}
} // namespace kaldra
