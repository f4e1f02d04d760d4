#pragma once

#include "editor/ModulePanel.h"
#include "editor/displays/TonalBalanceDisplay.h"

namespace kaldra
{
/** The Tonal Balance view: the finished master's octave balance against the chosen target,
    measured from the output every third refresh while the master is playing. */
class BalancePanel : public ModulePanel
{
public:
    explicit BalancePanel (KaldraMasterProcessor& owner);
    ~BalancePanel() override;

    void refresh() override;
    void layoutBody (juce::Rectangle<int> displayArea, juce::Rectangle<int> controlArea) override;

    /** Quieter masters leave the balance as it was: a pause must not pull it towards silence. */
    static constexpr float gateLufs = -55.0f;

    /** Holds the analysis state; the editor writes its target. */
    TonalBalanceDisplay display;

private:
    void analyse();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BalancePanel)
};
} // namespace kaldra
