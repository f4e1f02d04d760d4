#pragma once

#include "editor/StandInPanel.h"
#include "engine/ModuleTypes.h"
#include "engine/Parameters.h"

namespace kaldra
{
/** Match EQ page (stand-in until its display and controls are built). */
class MatchPanel : public StandInPanel
{
public:
    explicit MatchPanel (KaldraMasterProcessor& owner)
        : StandInPanel (owner, theme::moduleColours[match], "Match EQ",
                        "Gives your track the tone of a reference: it learns both, and EQs the difference. Amount sets how far it goes.",
                        ParamID::matchChan)
    {
    }
};
} // namespace kaldra
