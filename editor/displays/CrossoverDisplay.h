#pragma once

#include "editor/displays/DisplayKit.h"
#include "editor/displays/SpectrumAnalyser.h"

#include <array>
#include <functional>

namespace kaldra
{
class KaldraMasterProcessor;

/** The three-band pages' graph: the output spectrum in the page's colour, the two crossover
    frequencies as draggable markers, and per band whatever the page paints between them.
    Message thread only. */
class CrossoverDisplay : public juce::Component
{
public:
    CrossoverDisplay (KaldraMasterProcessor& processor, const juce::String& crossover1ParameterID,
                      const juce::String& crossover2ParameterID, juce::Colour accentColour);
    ~CrossoverDisplay() override;

    /** Feeds the analyser from the processor's output and repaints; the page's refresh calls it. */
    void updateSpectrum();

    /** The plot (8, 6, width - 16, height - 12), never negative. */
    juce::Rectangle<float> plotArea() const noexcept;
    /** Where marker i (0 or 1) stands on the plot. */
    float markerX (int i, juce::Rectangle<float> plot) const noexcept;
    /** The marker within 8 px of x, marker 1 first; -1 for none. Markers without a parameter are never found. */
    int markerAt (float x) const noexcept;
    /** A marker's label: "2.50 kHz" from 1 kHz up, "250 Hz" below. */
    static juce::String labelText (float frequency);

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    /** Paints band 0 (low), 1 (mid) or 2 (high) inside its rectangle, over the spectrum and under
        the markers. Crossed markers give the middle band a negative width. */
    std::function<void (juce::Graphics&, juce::Rectangle<float>, int band)> bandOverlay;

    KaldraMasterProcessor* processor;
    juce::Colour accentColour;
    std::array<juce::RangedAudioParameter*, 2> crossovers {};
    SpectrumAnalyser analyser;
    ParameterDrag dragParameter;
    int dragIndex = -1;
    int hoverIndex = -1;

private:
    SpectrumTrace trace;
    std::array<CachedText, 2> labels;

    FontCache fonts;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CrossoverDisplay)
};
} // namespace kaldra
