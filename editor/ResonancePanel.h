#pragma once

#include "editor/ModulePanel.h"
#include "editor/PageParts.h"
#include "editor/displays/ResonanceDisplay.h"

namespace kaldra
{
/** The resonance tamer's page: the master's spectrum with the tamer's cuts, six knobs, the
    "Hear What Is Removed" switch and a "TAMING NOW" readout of the deepest held cut. */
class ResonancePanel : public ModulePanel
{
public:
    explicit ResonancePanel (KaldraMasterProcessor& owner);
    ~ResonancePanel() override;

    void refresh() override;
    void layoutBody (juce::Rectangle<int> displayArea, juce::Rectangle<int> controlArea) override;
    void paintBody (juce::Graphics& g, juce::Rectangle<int> controlArea) override;

    /** The deepest held cut in dB, never below 0. */
    float deepestCut() const noexcept;
    /** Readout colour: danger above 8 dB. */
    static juce::Colour readoutColour (float cutDb) noexcept;

    /** The readout text as drawn, "-4.5 dB". */
    juce::String readout() const;

    ResonanceDisplay display;
    Knob amount, sensitivity, focus, speed, from, to;
    juce::TextButton hearRemoved { "Hear What Is Removed" };
    juce::Rectangle<int> readoutArea;

private:
    pageParts::ShownReadout shown;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ResonancePanel)
};
} // namespace kaldra
