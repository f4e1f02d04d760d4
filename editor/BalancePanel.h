#pragma once

#include "editor/StandInPanel.h"
#include "editor/displays/TonalBalanceDisplay.h"
#include "engine/ModuleTypes.h"
#include "engine/Parameters.h"

namespace kaldra
{
/** Tonal Balance page (stand-in until its display and controls are built). */
class BalancePanel : public StandInPanel
{
public:
    explicit BalancePanel (KaldraMasterProcessor& owner)
        : StandInPanel (owner, theme::accent, "Tonal Balance",
                        "Tonal balance: where your finished master sits against the target chosen at the top. Dots in the green band are fine; red ones are worth a look.",
                        juce::String())
    {
    }

    /** Target and averaging state the editor writes; drawn once the display is built. */
    TonalBalanceDisplay display;
};
} // namespace kaldra
