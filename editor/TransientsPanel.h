#pragma once

#include "editor/StandInPanel.h"
#include "engine/ModuleTypes.h"
#include "engine/Parameters.h"

namespace kaldra
{
/** Transients page (stand-in until its display and controls are built). */
class TransientsPanel : public StandInPanel
{
public:
    explicit TransientsPanel (KaldraMasterProcessor& owner)
        : StandInPanel (owner, theme::moduleColours[tr], "Transients",
                        "Per band: Attack makes the start of each hit harder or softer, Sustain makes what rings after it longer or shorter.",
                        ParamID::trChan)
    {
    }
};
} // namespace kaldra
