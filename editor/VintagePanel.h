#pragma once

#include "editor/StandInPanel.h"
#include "engine/ModuleTypes.h"
#include "engine/Parameters.h"

namespace kaldra
{
/** Vintage Comp page (stand-in until its display and controls are built). */
class VintagePanel : public StandInPanel
{
public:
    explicit VintagePanel (KaldraMasterProcessor& owner)
        : StandInPanel (owner, theme::moduleColours[vc], "Vintage Comp",
                        "One-band glue compressor in three flavours. Glue: firm and punchy. Opto: slow and smooth. Vari-Mu: soft, with tube colour.",
                        ParamID::vcChan)
    {
    }
};
} // namespace kaldra
