#pragma once

#include <juce_core/juce_core.h>
#include <array>

#include "engine/ModuleTypes.h"
#include "engine/Parameters.h"

namespace kaldra
{
/** Chain button text of each module, indexed by ModuleType. */
inline const std::array<juce::String, numModuleTypes> moduleNames {
    "Equalizer", "Low End", "Dynamics", "Exciter", "Imager", "Clipper",
    "Maximizer", "Match EQ", "Resonance", "Transients", "Tape", "Vintage Comp"
};

/** On-switch parameter of each module, indexed by ModuleType. */
inline const std::array<juce::String, numModuleTypes> moduleOnParameterIDs {
    ParamID::eqOn, ParamID::leOn, ParamID::dynOn, ParamID::excOn, ParamID::imgOn, ParamID::clipOn,
    ParamID::maxOn, ParamID::matchOn, ParamID::resOn, ParamID::trOn, ParamID::tapeOn, ParamID::vcOn
};

/** Stereo/mid/side choice of each module, indexed by ModuleType; empty where there is none: the EQ
    chooses per band, and the imager and the limiter always work on both channels. */
inline const std::array<juce::String, numModuleTypes> moduleChannelParameterIDs {
    juce::String(), ParamID::leChan, ParamID::dynChan, ParamID::excChan, juce::String(), ParamID::clipChan,
    juce::String(), ParamID::matchChan, ParamID::resChan, ParamID::trChan, ParamID::tapeChan, ParamID::vcChan
};
} // namespace kaldra
