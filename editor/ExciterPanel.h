#pragma once

#include "editor/StandInPanel.h"
#include "engine/ModuleTypes.h"
#include "engine/Parameters.h"

namespace kaldra
{
/** Exciter page (stand-in until its display and controls are built). */
class ExciterPanel : public StandInPanel
{
public:
    explicit ExciterPanel (KaldraMasterProcessor& owner)
        : StandInPanel (owner, theme::moduleColours[exc], "Exciter",
                        "Adds harmonics per band: warmth to the lows, presence to the mids, air to the highs. The little curves show how each band is bent.",
                        ParamID::excChan)
    {
    }
};
} // namespace kaldra
