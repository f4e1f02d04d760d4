#pragma once

#include "editor/StandInPanel.h"
#include "engine/ModuleTypes.h"
#include "engine/Parameters.h"

namespace kaldra
{
/** Resonance page (stand-in until its display and controls are built). */
class ResonancePanel : public StandInPanel
{
public:
    explicit ResonancePanel (KaldraMasterProcessor& owner)
        : StandInPanel (owner, theme::moduleColours[res], "Resonance",
                        "Finds narrow peaks that stick out (harsh rings, whistles, a boomy note) and turns down just those, only while they stick out.",
                        ParamID::resChan)
    {
    }
};
} // namespace kaldra
