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
} // namespace kaldra
