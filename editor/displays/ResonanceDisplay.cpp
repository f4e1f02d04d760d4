/*
 * Layers the resonance picture from back to front: listening range, frequency grid, spectrum, cut
 * area, depth lines and legend. The range is read from the processor's parameters, whereas the
 * spectrum and the cuts come from public members that must be filled before a repaint. Without a
 * processor only the range tint is left out.
 */
#include "editor/displays/ResonanceDisplay.h"
#include "editor/displays/DisplayKit.h"
#include "editor/theme/DrawingHelpers.h"
#include "editor/theme/Palette.h"
#include "engine/KaldraMasterProcessor.h"
#include "engine/ModuleTypes.h"
#include "engine/Parameters.h"

#include <cmath>

namespace kaldra
{
namespace
{
    const int depths[] = { 3, 6, 12 };
    const juce::String depthLabels[] = { "-3", "-6", "-12" };
    const juce::String legend { "red = what is being turned down right now   |   tinted = the range it listens in" };
} // namespace

ResonanceDisplay::ResonanceDisplay (KaldraMasterProcessor* owner) : processor (owner)
{
    // Room for the 96 bins plus the two top corners and the closing marker.
    cutArea.preallocateSpace (3 * (numCutBins + 4));
}

// The half step puts the frequency at the bin's centre on the log axis: bin 0 is about 20.7 Hz and
// bin 95 about 19.3 kHz.
float ResonanceDisplay::cutBinHz (int bin) noexcept
{
    return 20.0f * std::pow (1000.0f, ((float) bin + 0.5f) / (float) numCutBins);
}

void ResonanceDisplay::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    theme::drawCard (g, getLocalBounds().toFloat(), 6.0f);

    const float pw = juce::jmax (w - 16.0f, 0.0f), ph = juce::jmax (h - 12.0f, 0.0f);
    const juce::Rectangle<float> plot (8.0f, 6.0f, pw, ph);
    const auto colour = theme::moduleColours[ModuleType::res];

    if (processor != nullptr)
    {
        const float a = processor->getParameterValue (ParamID::resLo), b = processor->getParameterValue (ParamID::resHi);
        // The two limits are sorted first, so a low limit set above the high one still gives a
        // rectangle of positive width.
        const float lo = frequencyToX (juce::jmin (a, b), plot), hi = frequencyToX (juce::jmax (a, b), plot);
        g.setColour (colour.withAlpha ((juce::uint8) 0x12));
        g.fillRect (lo, 6.0f, hi - lo, ph);
    }

    drawFrequencyGrid (g, plot, fonts.get (10.5f, false));

    trace.paint (g, analyser, plot, colour, 0x29, 0x99);

    // Not clamped: a cut deeper than 36 dB runs past the bottom, which says more than a flat floor.
    // Only a value that is not finite draws as no cut.
    cutArea.clear();
    // The outline starts and ends on the plot's top corners, so bins without a cut lie on the top
    // edge and enclose nothing. A 9 dB cut reaches a quarter of the way down.
    cutArea.startNewSubPath (8.0f, 6.0f);
    for (int i = 0; i < numCutBins; ++i)
        cutArea.lineTo (frequencyToX (cutBinHz (i), plot), 6.0f + finiteOr (cuts[(size_t) i], 0.0f) * ph / 36.0f);
    cutArea.lineTo (8.0f + pw, 6.0f);
    cutArea.closeSubPath();
    g.setColour (theme::danger.withAlpha ((juce::uint8) 0x99));
    g.fillPath (cutArea);

    g.setFont (fonts.get (10.5f, false));
    for (size_t i = 0; i < std::size (depths); ++i)
    {
        // Uses the same 36 dB scale as the cut area, so a 12 dB cut touches the -12 line a third
        // of the way down.
        const float y = 6.0f + (float) depths[i] * ph / 36.0f;
        if (pw > 0.0f)
        {
            g.setColour (theme::line.withAlpha ((juce::uint8) 0x80));
            g.fillRect (8.0f, (float) juce::roundToInt (y), pw, 1.0f);
        }
        g.setColour (theme::textDim);
        g.drawText (depthLabels[i], juce::Rectangle<float> (8.0f + pw - 26.0f, y - 7.0f, 24.0f, 14.0f),
                    juce::Justification::centredRight, true);
    }

    g.setColour (theme::textDim);
    g.setFont (fonts.get (11.0f, false));
    g.drawText (legend,
                juce::Rectangle<float> (14.0f, 12.0f, juce::jmax (pw - 12.0f, 0.0f), juce::jmin (juce::jmax (ph - 12.0f, 0.0f), 14.0f)),
                juce::Justification::centredLeft, true);
}
} // namespace kaldra
