#pragma once

#include "editor/ModulePanel.h"
#include "editor/PageParts.h"
#include "editor/displays/ClipDisplay.h"

namespace kaldra
{
/** The clipper's page: transfer curve and clipped-amount history, three knobs and a live
    "CLIPPING NOW" readout of the held overshoot. */
class ClipperPanel : public ModulePanel
{
public:
    explicit ClipperPanel (KaldraMasterProcessor& owner);
    ~ClipperPanel() override;

    void refresh() override;
    void layoutBody (juce::Rectangle<int> displayArea, juce::Rectangle<int> controlArea) override;
    void paintBody (juce::Graphics& g, juce::Rectangle<int> controlArea) override;

    /** Readout colour of a held overshoot in dB: warning above 1.5, danger above 3. */
    static juce::Colour readoutColour (float heldDb) noexcept;

    /** The readout text as drawn, "1.4 dB". */
    juce::String readout() const;

    ClipDisplay display;
    Knob drive, ceiling, softness;
    /** The readout column, where refresh repaints. */
    juce::Rectangle<int> readoutArea;

private:
    // What the readout shows; refresh builds no text, so it allocates nothing.
    pageParts::ShownReadout shown;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClipperPanel)
};
} // namespace kaldra
