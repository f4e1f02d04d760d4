#pragma once

#include "editor/StandInPanel.h"
#include "engine/ModuleTypes.h"
#include "engine/Parameters.h"

namespace kaldra
{
/** Clipper page (stand-in until its display and controls are built). */
class ClipperPanel : public StandInPanel
{
public:
    explicit ClipperPanel (KaldraMasterProcessor& owner)
        : StandInPanel (owner, theme::moduleColours[clip], "Clipper",
                        "Shaves the very tips off the loudest hits before the limiter, so the limiter has less to do and the kick stays solid.",
                        ParamID::clipChan)
    {
    }
};
} // namespace kaldra
