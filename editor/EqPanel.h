#pragma once

#include "editor/StandInPanel.h"
#include "engine/ModuleTypes.h"
#include "engine/Parameters.h"

namespace kaldra
{
/** Equalizer page (stand-in until its display and controls are built). */
class EqPanel : public StandInPanel
{
public:
    explicit EqPanel (KaldraMasterProcessor& owner)
        : StandInPanel (owner, theme::moduleColours[eq], "Equalizer",
                        "Eight bands, each for stereo, mid or side. Any bell or shelf can be dynamic: it only moves when that frequency gets loud.",
                        juce::String())
    {
    }
};
} // namespace kaldra
