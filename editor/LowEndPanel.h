#pragma once

#include "editor/StandInPanel.h"
#include "engine/ModuleTypes.h"
#include "engine/Parameters.h"

namespace kaldra
{
/** Low End page (stand-in until its display and controls are built). */
class LowEndPanel : public StandInPanel
{
public:
    explicit LowEndPanel (KaldraMasterProcessor& owner)
        : StandInPanel (owner, theme::moduleColours[le], "Low End",
                        "Kick and bass, below the crossover: how hard the kick hits, how long it rings, how much sub, and harmonics for small speakers.",
                        ParamID::leChan)
    {
    }
};
} // namespace kaldra
