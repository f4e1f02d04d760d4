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

    /** One tick of the limiter's history: output level and gain reduction in dB. The history
        display comes with the page; the held reduction is kept already. */
    void pushHistory (float outputDb, float gainReductionDb)
    {
        juce::ignoreUnused (outputDb);
        gainReductionHold = gainReductionDb > gainReductionHold ? gainReductionDb : gainReductionHold * 0.9f;
    }

    /** The held gain reduction in dB shown by the readout. */
    float gainReductionHold = 0.0f;
};
} // namespace kaldra
