/*
 * Paints a titled card and turns a mouse press anywhere on it into a call to onReset.
 */
#include "editor/displays/LoudnessPanel.h"
#include "editor/theme/Palette.h"

namespace kaldra
{
void LoudnessPanel::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat();
    if (area.isEmpty())
        return;
    g.setColour (theme::surface);
    g.fillRoundedRectangle (area, 6.0f);
    g.setColour (theme::textDim);
    g.setFont (juce::Font (11.0f, juce::Font::bold));
    g.drawText ("OUTPUT LOUDNESS", getLocalBounds().reduced (8, 6).removeFromTop (16), juce::Justification::centredLeft, true);
}

void LoudnessPanel::mouseDown (const juce::MouseEvent&)
{
    // Calling an empty std::function throws, so an unset callback has to be skipped.
    if (onReset)
        onReset();
}
} // namespace kaldra
