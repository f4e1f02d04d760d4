#pragma once

#include "editor/StandInPanel.h"
#include "engine/ModuleTypes.h"
#include "engine/Parameters.h"

namespace kaldra
{
/** Tape page (stand-in until its display and controls are built). */
class TapePanel : public StandInPanel
{
public:
    explicit TapePanel (KaldraMasterProcessor& owner)
        : StandInPanel (owner, theme::moduleColours[tape], "Tape",
                        "Tape colour: gentle saturation that rounds the loudest parts, a low bump, and a softer top. Slower tape = darker and fatter.",
                        ParamID::tapeChan)
    {
    }
};
} // namespace kaldra
