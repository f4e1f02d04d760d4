/*
 * Draws a module page that has only its name to show. layoutBody stores the display rectangle and
 * paint reads it later, so until a layout with a real size has run, the card and title are left
 * out.
 */
#include "editor/StandInPanel.h"
#include "editor/theme/DrawingHelpers.h"

namespace kaldra
{
StandInPanel::StandInPanel (KaldraMasterProcessor& p, juce::Colour accent, const juce::String& name,
                            const juce::String& descriptionText, const juce::String& channelParameterID)
    : ModulePanel (&p, accent, descriptionText, channelParameterID), pageName (name)
{
}

void StandInPanel::layoutBody (juce::Rectangle<int> displayArea, juce::Rectangle<int>)
{
    displayBounds = displayArea;
}

void StandInPanel::paint (juce::Graphics& g)
{
    // The base page paints first so that the card lands on top of it.
    ModulePanel::paint (g);
    if (displayBounds.getWidth() > 0 && displayBounds.getHeight() > 0)
    {
        theme::drawCard (g, displayBounds.toFloat(), 6.0f);
        drawCardTitle (g, displayBounds, pageName, accentColour.darker (0.3f));
    }
}

void StandInPanel::paintBody (juce::Graphics& g, juce::Rectangle<int> controlArea)
{
    drawCardTitle (g, controlArea.removeFromTop (30), pageName + " controls", theme::textDim);
}
} // namespace kaldra
