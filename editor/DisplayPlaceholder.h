#pragma once

#include "editor/theme/DrawingHelpers.h"
#include "editor/theme/Palette.h"

namespace kaldra
{
/** Holds a display's place on a page until the display itself is wired in. */
class DisplayPlaceholder : public juce::Component
{
public:
    DisplayPlaceholder (const juce::String& displayName, juce::Colour colour) : name (displayName), titleColour (colour) {}

    void paint (juce::Graphics& g) override
    {
        theme::drawCard (g, getLocalBounds().toFloat(), 6.0f);
        drawCardTitle (g, getLocalBounds().removeFromTop (30), name, titleColour);
    }

    const juce::String name;

private:
    juce::Colour titleColour;
};
} // namespace kaldra
