#pragma once

#include "editor/ModulePanel.h"
#include "editor/displays/CompDisplay.h"

namespace kaldra
{
/** The vintage compressor's page: static curve and gain-reduction history, the model choice,
    seven knobs and a "TURNING DOWN" readout. */
class VintagePanel : public ModulePanel
{
public:
    explicit VintagePanel (KaldraMasterProcessor& owner);
    ~VintagePanel() override;

    void refresh() override;
    void layoutBody (juce::Rectangle<int> displayArea, juce::Rectangle<int> controlArea) override;
    void paintBody (juce::Graphics& g, juce::Rectangle<int> controlArea) override;

    /** The readout text as drawn, "-2.3" (the note after it says dB). */
    juce::String readout() const;

    CompDisplay display;
    ChoiceBox model { "Model" };
    Knob threshold, ratio, attack, release, makeup, mix, ignoreBelow;
    juce::Rectangle<int> readoutArea;

private:
    int shownTenths = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VintagePanel)
};
} // namespace kaldra
