/*
 * Paints a dark strip with the reference track's name, or a dimmed notice when there is none,
 * reading the processor's state afresh at each paint.
 */
#include "editor/displays/ReferenceStrip.h"
#include "editor/theme/Palette.h"
#include "engine/KaldraMasterProcessor.h"

namespace kaldra
{
void ReferenceStrip::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    if (w <= 1.0f || h <= 1.0f)
        return;
    g.setColour (theme::darkBody);
    g.fillRoundedRectangle (0.5f, 0.5f, w - 1.0f, h - 1.0f, 4.0f);

    // A null processor counts as nothing loaded, which also protects the referenceName access
    // below.
    const bool loaded = processor != nullptr && processor->hasReferenceTrack.load();
    g.setColour (loaded ? theme::darkText : theme::darkText.withAlpha ((juce::uint8) 0x8c));
    g.setFont (juce::Font (11.0f, juce::Font::plain));
    g.drawText (loaded ? processor->referenceName : juce::String ("No reference track loaded"),
                juce::Rectangle<float> (8.5f, 0.5f, juce::jmax (w - 17.0f, 0.0f), h - 1.0f),
                juce::Justification::centredLeft, true);
}
} // namespace kaldra
