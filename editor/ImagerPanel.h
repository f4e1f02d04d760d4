#pragma once

#include "editor/StandInPanel.h"
#include "engine/ModuleTypes.h"
#include "engine/Parameters.h"

namespace kaldra
{
/** Imager page (stand-in until its display and controls are built). */
class ImagerPanel : public StandInPanel
{
public:
    explicit ImagerPanel (KaldraMasterProcessor& owner)
        : StandInPanel (owner, theme::moduleColours[img], "Imager",
                        "Stereo width per band, and mono below a frequency of your choice. It is mid/side work by nature: Width turns the side up or down.",
                        juce::String())
    {
    }
};
} // namespace kaldra
