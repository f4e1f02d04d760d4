/*
 * Shows four measured values and one derived ratio as a column of text rows. paint asks row for
 * the value, unit and colour of each line, valueText for its wording, and lets drawReadout cut a
 * strip off the remaining area. A value of -100 stands for no reading throughout, and anything at
 * or below -99 is shown as such. The panel does not repaint itself when its public values change.
 */
#include "editor/displays/LoudnessPanel.h"
#include "editor/theme/Palette.h"

#include <cmath>

namespace kaldra
{
namespace
{
    const juce::String title { "OUTPUT LOUDNESS" }, footer { "LUFS  |  click to reset" };
    // paint draws these and not Row::label, so a new wording or row order has to be made here and
    // in row alike.
    const juce::String rowLabels[] = { "Integrated", "Short-term", "Momentary", "True peak", "PLR (punch)" };
} // namespace

LoudnessPanel::Row LoudnessPanel::row (int i) const noexcept
{
    // Values that are not finite count as no value.
    const auto orNone = [] (float v) { return std::isfinite (v) ? v : -100.0f; };
    const float integrated = orNone (integratedLufs);
    const float tp = truePeak > 0.0f && std::isfinite (truePeak) ? juce::jmax (20.0f * std::log10 (truePeak), -100.0f) : -100.0f;
    // Without this test a missing loudness of -100 would turn a -1 dB peak into a ratio of 99.
    const float plr = integrated > -99.0f ? tp - integrated : -100.0f;
    switch (i)
    {
        case 0: return { "Integrated", integrated, "", true, theme::accent };
        case 1: return { "Short-term", orNone (shortTermLufs), "", false, theme::text };
        case 2: return { "Momentary", orNone (momentaryLufs), "", false, theme::text };
        // A linear peak of 0.9 is about -0.9 dBTP and already takes the warning colour.
        case 3: return { "True peak", tp, " dBTP", false, tp > -1.0f ? theme::warning : theme::text };
        // A peak of -1 over a loudness of -9 gives 8 and stays plain; over -7.5 it gives 6.5 and
        // warns.
        default: return { "PLR (punch)", plr, " dB", false, plr > -99.0f && plr < 7.0f ? theme::warning : theme::text };
    }
}

juce::String LoudnessPanel::valueText (float value, const char* unit)
{
    return (value <= -99.0f ? juce::String ("--") : juce::String (value, 1)) + unit;
}

void LoudnessPanel::drawReadout (juce::Graphics& g, juce::Rectangle<float>& area, const juce::String& label,
                                 const juce::String& text, bool large, juce::Colour colour) const
{
    // The strip shrinks to what is left, down to zero height. Title, five rows and footer need 140
    // px, 152 with the margins.
    const auto line = area.removeFromTop (juce::jmin (area.getHeight(), large ? 30.0f : 20.0f));
    g.setColour (theme::textDim);
    g.setFont (fonts.get (11.5f, false));
    g.drawText (label, line, juce::Justification::centredLeft, true);
    g.setColour (colour);
    g.setFont (fonts.get (large ? 22.0f : 14.0f, true));
    g.drawText (text, line, juce::Justification::centredRight, true);
}

void LoudnessPanel::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    if (w > 0.0f && h > 0.0f)
    {
        g.setColour (theme::surface);
        g.fillRoundedRectangle (0.0f, 0.0f, w, h, 6.0f);
    }

    juce::Rectangle<float> area (8.0f, 6.0f, juce::jmax (w - 16.0f, 0.0f), juce::jmax (h - 12.0f, 0.0f));
    g.setColour (theme::textDim);
    g.setFont (fonts.get (11.0f, true));
    g.drawText (title, area.removeFromTop (juce::jmin (area.getHeight(), 16.0f)), juce::Justification::centredLeft, true);

    for (int i = 0; i < numRows; ++i)
    {
        const auto r = row (i);
        // Each row has its own cache entry, so a cached text belongs to one unit and the value
        // alone can tell whether it is stale.
        const auto& text = texts[(size_t) i].get (r.value, [unit = r.unit] (float v) { return valueText (v, unit); });
        drawReadout (g, area, rowLabels[i], text, r.large, r.colour);
    }

    g.setColour (theme::textDim.withAlpha ((juce::uint8) 178));
    g.setFont (fonts.get (10.0f, false));
    g.drawText (footer, area.removeFromBottom (juce::jmin (area.getHeight(), 14.0f)),
                juce::Justification::centred, true);
}

void LoudnessPanel::mouseDown (const juce::MouseEvent&)
{
    // Calling an empty std::function would throw, so a panel without an owner ignores the click.
    if (onReset)
        onReset();
}
} // namespace kaldra
