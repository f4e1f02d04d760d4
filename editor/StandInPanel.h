#pragma once

#include "editor/ModulePanel.h"
#include "editor/theme/Palette.h"

namespace kaldra
{
/** A module page whose own display and controls are still to come: the shared frame with the
    page's name in the display area, so the page can be selected and the window is complete. */
class StandInPanel : public ModulePanel
{
public:
    StandInPanel (KaldraMasterProcessor& processor, juce::Colour accentColour, const juce::String& pageName,
                  const juce::String& description, const juce::String& channelParameterID);

    void refresh() override {}
    void layoutBody (juce::Rectangle<int> displayArea, juce::Rectangle<int> controlArea) override;
    void paint (juce::Graphics&) override;
    void paintBody (juce::Graphics& g, juce::Rectangle<int> controlArea) override;

    const juce::String pageName;

private:
    juce::Rectangle<int> displayBounds;
};
} // namespace kaldra
