/*
 * Shows the output spectrum with two crossover markers and turns horizontal drags into parameter
 * changes. A mouse press picks a marker through markerAt and opens a gesture in dragParameter,
 * drag steps convert x to a frequency, and the release closes the gesture. Marker positions are
 * not stored: painting and hit testing both derive them from the parameters' current values, so
 * changes made elsewhere show at the next repaint.
 */
#include "editor/displays/CrossoverDisplay.h"
#include "editor/theme/DrawingHelpers.h"
#include "editor/theme/Palette.h"
#include "engine/KaldraMasterProcessor.h"

#include <cmath>

namespace kaldra
{
CrossoverDisplay::CrossoverDisplay (KaldraMasterProcessor& p, const juce::String& crossover1ParameterID,
                                    const juce::String& crossover2ParameterID, juce::Colour accent)
    : processor (&p), accentColour (accent)
{
    // The pointers are borrowed from the processor's parameter tree. An unknown ID gives null,
    // which the rest of the class treats as a missing marker.
    crossovers[0] = p.parameters.getParameter (crossover1ParameterID);
    crossovers[1] = p.parameters.getParameter (crossover2ParameterID);
}

CrossoverDisplay::~CrossoverDisplay()
{
    // Releases the callback and whatever it captured while the other members still exist.
    bandOverlay = nullptr;
}

void CrossoverDisplay::updateSpectrum()
{
    analyser.update (processor->outputRing, processor->displaySampleRate());
    repaint();
}

juce::Rectangle<float> CrossoverDisplay::plotArea() const noexcept
{
    return { 8.0f, 6.0f, (float) juce::jmax (getWidth() - 16, 0), (float) juce::jmax (getHeight() - 12, 0) };
}

float CrossoverDisplay::markerX (int i, juce::Rectangle<float> plot) const noexcept
{
    // A null parameter reads as 0 Hz, which the axis treats as 1 Hz and places left of the plot,
    // so callers check for null first.
    return frequencyToX (parameterRealValue (crossovers[(size_t) i]), plot);
}

int CrossoverDisplay::markerAt (float x) const noexcept
{
    const auto plot = plotArea();
    // The first match wins, not the nearest: with markers 0 and 1 at x = 100 and 106, a press at
    // 101 picks marker 1. Only x counts, so a marker can be grabbed at any height.
    for (const int i : { 1, 0 })
        if (crossovers[(size_t) i] != nullptr && std::abs (x - markerX (i, plot)) < 8.0f)
            return i;
    return -1;
}

juce::String CrossoverDisplay::labelText (float f)
{
    if (f >= 1000.0f)
        return juce::String (f / 1000.0f, 2) + " kHz";
    return juce::String (juce::roundToInt (f)) + " Hz";
}

//==============================================================================
void CrossoverDisplay::mouseMove (const juce::MouseEvent& e)
{
    const int i = markerAt (e.position.x);
    // Repainting only when the hovered marker changes keeps plain mouse moves cheap.
    if (i != hoverIndex)
    {
        hoverIndex = i;
        repaint();
    }
    setMouseCursor (i >= 0 ? juce::MouseCursor::LeftRightResizeCursor : juce::MouseCursor::NormalCursor);
}

void CrossoverDisplay::mouseExit (const juce::MouseEvent&)
{
    hoverIndex = -1;
    repaint();
}

void CrossoverDisplay::mouseDown (const juce::MouseEvent& e)
{
    dragIndex = markerAt (e.position.x);
    if (dragIndex < 0)
        return;
    dragParameter.begin (crossovers[(size_t) dragIndex]);
}

void CrossoverDisplay::mouseDrag (const juce::MouseEvent& e)
{
    if (dragIndex < 0 || ! dragParameter.isActive())
        return;
    if (const auto f = xToFrequency (e.position.x, plotArea()))
    {
        const auto& range = dragParameter.getParameter()->getNormalisableRange();
        // The pointer may leave the plot during a drag, where the axis runs on past its ends: 200
        // px left of a 600 px plot is 2 Hz. Clamping to the parameter's own range holds the marker
        // at its limit. The other marker sets no limit, so the two can cross.
        dragParameter.set (juce::jlimit (range.start, range.end, *f));
    }
    repaint();
}

void CrossoverDisplay::mouseUp (const juce::MouseEvent&)
{
    dragParameter.end();
    dragIndex = -1;
    repaint();
}

//==============================================================================
void CrossoverDisplay::paint (juce::Graphics& g)
{
    const auto plot = plotArea();
    theme::drawCard (g, getLocalBounds().toFloat(), 6.0f);
    drawFrequencyGrid (g, plot, fonts.get (10.5f, false));

    trace.paint (g, analyser, plot, accentColour, 46, 153);

    // A marker without a parameter leaves its band edge at the plot's end.
    const float x0 = crossovers[0] != nullptr ? markerX (0, plot) : plot.getX();
    const float x1 = crossovers[1] != nullptr ? markerX (1, plot) : plot.getRight();
    // Band b lies between edges[b] and edges[b + 1], so three bands need four edges.
    const float edges[] = { plot.getX(), x0, x1, plot.getRight() };
    if (bandOverlay)
        for (int b = 0; b < 3; ++b)
            bandOverlay (g, juce::Rectangle<float> (edges[b], plot.getY(), edges[b + 1] - edges[b], plot.getHeight()), b);

    for (int i = 0; i < 2; ++i)
    {
        if (crossovers[(size_t) i] == nullptr)
            continue;
        const float x = i == 0 ? x0 : x1;
        const bool highlighted = i == dragIndex || i == hoverIndex;
        const float width = highlighted ? 3.0f : 2.0f;
        g.setColour (highlighted ? theme::text : accentColour);
        g.fillRect (juce::Rectangle<float> (x - width * 0.5f, plot.getY(), width, plot.getHeight()));

        // Each marker has its own cache, since one shared between two different frequencies would
        // rebuild its text twice per paint.
        const auto& text = labels[(size_t) i].get (parameterRealValue (crossovers[(size_t) i]), labelText);
        const juce::Rectangle<float> box (x - 34.0f, 10.0f, 68.0f, 18.0f);
        g.setColour (theme::background.withAlpha ((juce::uint8) 217));
        g.fillRoundedRectangle (box, 4.0f);
        g.setColour (theme::text);
        g.setFont (fonts.get (11.0f, true));
        g.drawText (text, box, juce::Justification::centred, true);
    }
}
} // namespace kaldra
