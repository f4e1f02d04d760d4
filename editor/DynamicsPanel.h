#pragma once

#include "editor/StandInPanel.h"
#include "engine/ModuleTypes.h"
#include "engine/Parameters.h"

namespace kaldra
{
/** Dynamics page (stand-in until its display and controls are built). */
class DynamicsPanel : public StandInPanel
{
public:
    explicit DynamicsPanel (KaldraMasterProcessor& owner)
        : StandInPanel (owner, theme::moduleColours[dyn], "Dynamics",
                        "Three-band compressor: glue for the low end, the body and the top separately. Drag the two lines to move the band edges.",
                        ParamID::dynChan)
    {
    }
};
} // namespace kaldra
