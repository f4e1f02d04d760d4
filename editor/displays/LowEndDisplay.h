#pragma once

#include "editor/displays/DisplayKit.h"

#include <juce_dsp/juce_dsp.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <array>
#include <vector>

namespace kaldra
{
class KaldraMasterProcessor;

/** The Low End page's picture: the output spectrum from 20 to 500 Hz with the kick, sub and bass
    zones, the draggable low-end crossover and the detected kick, and an info column with the kick's
    key, the sub/bass balance, how mono the lows are and the shaper's activity. The page runs the
    analysis with fft and fftBuffer and writes the analysis fields. Message thread only. */
class LowEndDisplay : public juce::Component
{
public:
    static constexpr int fftOrder = 14;
    static constexpr int fftSize = 1 << fftOrder;
    static constexpr int numBins = fftSize / 2;
    static constexpr float infoWidth = 220.0f;

    explicit LowEndDisplay (KaldraMasterProcessor& processor);
    ~LowEndDisplay() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    /** The spectrum plot: left 10, top 8, the width left of the info column. */
    juce::Rectangle<float> plotArea() const noexcept;
    /** x of frequency f on the 20-500 Hz axis of the plot. */
    float xForFrequency (float f) const noexcept;
    /** The crossover marker's frequency: `le_freq`'s current value. */
    float markerFrequency() const noexcept;

    /** Musical key of a frequency, as the nearest MIDI note ("F#1" for 46 Hz). */
    static juce::String keyText (float hz);
    /** The mono row's verdict and colour for a low-band correlation. */
    struct Verdict
    {
        const juce::String& text;
        juce::Colour colour;
    };
    static Verdict monoVerdict (float correlation) noexcept;
    /** The sub part of the summed sub and bass power, 0..1; 0 without analysis. */
    float subShare() const noexcept;

    KaldraMasterProcessor* processor;
    juce::dsp::FFT fft { fftOrder };
    std::vector<float> fftBuffer;  /**< 2 x fftSize, the page's transform buffer */
    std::vector<float> spectrumDb; /**< smoothed level of bins 0..8191, dB */
    float binHz = 2.9f;
    float kickHz = 0.0f; /**< 0 when no kick was found */
    float subDb = -100.0f;
    float bassDb = -100.0f;
    float lowCorrelation = 1.0f;
    float punchDb = 0.0f;
    bool hasAnalysis = false;
    bool hovering = false;
    bool dragging = false;
    juce::RangedAudioParameter* crossoverParameter = nullptr;
    ParameterDrag dragParameter;

private:
    juce::Path spectrumPath, kickLine, kickDashes;
    CachedText markerText, kickText, keyLine, shareText, punchText;

    void paintGrid (juce::Graphics& g, juce::Rectangle<float> plot);
    void paintSpectrum (juce::Graphics& g, juce::Rectangle<float> plot);
    void paintMarkers (juce::Graphics& g, juce::Rectangle<float> plot);
    void paintInfo (juce::Graphics& g);

    FontCache fonts;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LowEndDisplay)
};
} // namespace kaldra
