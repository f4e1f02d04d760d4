#pragma once

#include "editor/StandInPanel.h"
#include "engine/ModuleTypes.h"
#include "engine/Parameters.h"

namespace kaldra
{
/** Maximizer page (stand-in until its display and controls are built). */
class MaximizerPanel : public StandInPanel
{
public:
    explicit MaximizerPanel (KaldraMasterProcessor& owner)
        : StandInPanel (owner, theme::moduleColours[max], "Maximizer",
                        "The limiter: Threshold makes it louder, Ceiling is the level nothing passes. Character changes how it grabs and lets go.",
                        juce::String())
    {
    }
};
} // namespace kaldra
