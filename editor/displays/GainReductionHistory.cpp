/*
 * Draws two filled histories in one plot, level rising from the bottom and reduction hanging from
 * the top, over a grid and under a ceiling line. The data lives in two public rings that share
 * writeIndex, and this code writes them only in the constructor. Each paint rebuilds both paths
 * from the oldest slot at the left to the newest at the right, so a slot must hold both values
 * before writeIndex moves past it.
 */
#include "editor/displays/GainReductionHistory.h"
#include "editor/theme/DrawingHelpers.h"
#include "editor/theme/Palette.h"
#include "engine/ModuleTypes.h"

namespace kaldra
{
namespace
{
    const int levels[] = { 0, -6, -12, -18, -24, -36, -48 };
    const juce::String levelLabels[] = { "0", "-6", "-12", "-18", "-24", "-36", "-48" };
    const juce::String reductionCaption { "Gain reduction (from top, 0-24 dB)" };
} // namespace

GainReductionHistory::GainReductionHistory()
{
    outputDb.fill (-100.0f);
    gainReductionDb.fill (0.0f);
    // A path point takes three floats: 300 ticks, two corner points and the closing mark fit in 3
    // * 304 = 912, so paint need not grow the storage.
    outputArea.preallocateSpace (3 * (numTicks + 4));
    reductionArea.preallocateSpace (3 * (numTicks + 4));
}

void GainReductionHistory::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    theme::drawCard (g, getLocalBounds().toFloat(), 6.0f);

    // At a width of 400 the plot runs from 10 to 360, which leaves 362 to 390 for the scale
    // labels.
    const float pw = juce::jmax (juce::jmax (w - 20.0f, 0.0f) - 30.0f, 0.0f);
    const float ph = juce::jmax (h - 16.0f, 0.0f);
    const float left = 10.0f, top = 8.0f, right = left + pw, bottom = top + ph;
    // 0 dB maps to the top and -48 dB to the bottom, so -12 dB lies a quarter of the way down.
    const auto levelY = [=] (float v) { return bottom - ph * (v + 48.0f) / 48.0f; };

    g.setFont (fonts.get (10.5f, false));
    for (size_t i = 0; i < std::size (levels); ++i)
    {
        const float y = levelY ((float) levels[i]);
        if (right > left)
        {
            g.setColour (theme::line.withAlpha ((juce::uint8) 153));
            g.fillRect (left, (float) juce::roundToInt (y), right - left, 1.0f);
        }
        g.setColour (theme::textDim);
        g.drawText (levelLabels[i], juce::Rectangle<float> (right + 2.0f, y - 7.0f, 28.0f, 14.0f),
                    juce::Justification::centredLeft, true);
    }

    const auto tickX = [=] (int i) { return left + (float) i * pw / (float) (numTicks - 1); };
    // With writeIndex at 10, i = 0 reads slot 10 and i = 299 wraps round to slot 9. The clamp
    // keeps a stray index from reaching outside the arrays.
    const int start = juce::jlimit (0, numTicks - 1, writeIndex);

    outputArea.clear();
    outputArea.startNewSubPath (left, bottom);
    for (int i = 0; i < numTicks; ++i)
        outputArea.lineTo (tickX (i), levelY (juce::jlimit (-48.0f, 0.0f, finiteOr (outputDb[(size_t) ((start + i) % numTicks)], -48.0f))));
    outputArea.lineTo (right, bottom);
    outputArea.closeSubPath();
    g.setColour (theme::moduleColours[ModuleType::max].withAlpha ((juce::uint8) 89));
    g.fillPath (outputArea);

    reductionArea.clear();
    reductionArea.startNewSubPath (left, top);
    // Reduction uses 24 dB for the full height, not the 48 dB of the grid: 6 dB of reduction hangs
    // down to the -12 line.
    for (int i = 0; i < numTicks; ++i)
        reductionArea.lineTo (tickX (i), top + ph * juce::jlimit (0.0f, 1.0f, finiteOr (gainReductionDb[(size_t) ((start + i) % numTicks)], 0.0f) / 24.0f));
    reductionArea.lineTo (right, top);
    reductionArea.closeSubPath();
    g.setColour (theme::danger.withAlpha ((juce::uint8) 140));
    g.fillPath (reductionArea);

    // The ceiling is deliberately not clamped: its whole range sits in the top eighth anyway.
    g.setColour (theme::warning);
    g.setFont (fonts.get (11.0f, true));
    // A ceiling that is not finite has no position, so line and readout are both left out.
    if (std::isfinite (ceilingDb))
    {
        const float yc = levelY (ceilingDb);
        if (right > left)
            g.fillRect (left, (float) juce::roundToInt (yc), right - left, 1.0f);
        g.drawText (ceilingText.get (ceilingDb, [] (float db) { return "Ceiling " + juce::String (db, 1) + " dB"; }),
                    juce::Rectangle<float> (16.0f, yc + 2.0f, 140.0f, 14.0f), juce::Justification::centredLeft, true);
    }

    g.setColour (theme::danger);
    g.drawText (reductionCaption, juce::Rectangle<float> (right - 236.0f, bottom - 18.0f, 230.0f, 14.0f),
                juce::Justification::centredRight, true);
}
} // namespace kaldra
