#pragma once

#include <juce_core/juce_core.h>
#include <array>

#include "engine/ModuleTypes.h"

namespace kaldra
{
/** Chain button text of each module, indexed by ModuleType. */
inline const std::array<juce::String, numModuleTypes> moduleNames {
    "Equalizer", "Low End", "Dynamics", "Exciter", "Imager", "Clipper",
    "Maximizer", "Match EQ", "Resonance", "Transients", "Tape", "Vintage Comp"
};

/** On-switch parameter of each module, indexed by ModuleType. */
inline const std::array<juce::String, numModuleTypes> moduleOnParameterIDs {
    "eq_on", "le_on", "dyn_on", "exc_on", "img_on", "clip_on",
    "max_on", "match_on", "res_on", "tr_on", "tape_on", "vc_on"
};
} // namespace kaldra
