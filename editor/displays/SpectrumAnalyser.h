#pragma once

#include <juce_dsp/juce_dsp.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <vector>

namespace kaldra
{
class AnalysisRing;

/** Smoothed, tilted level spectrum of the newest audio of an analysis ring, drawn on the
    20 Hz - 20 kHz log axis. Message thread only: its owner calls update from the page's
    refresh and createPath from its paint. */
class SpectrumAnalyser
{
public:
    static constexpr int fftOrder = 12;
    static constexpr int fftSize = 1 << fftOrder;
    static constexpr int numBins = fftSize / 2;
    static constexpr float floorDb = -120.0f;

    SpectrumAnalyser();

    /** Analyses the newest fftSize frames of the ring's mono mix; a rate that is not finite and
        positive counts as 44100. Allocates nothing. */
    void update (const AnalysisRing& ring, double newSampleRate) noexcept;

    /** Feeds fftSize frames of each channel directly (what update does after copying the ring). */
    void analyse (const float* left, const float* right) noexcept;

    /** Fills path with the spectrum over area, minDb at the bottom edge and maxDb at the top, in
        2-px columns; closed gives an area to fill, open a line to stroke. An area without width
        gives an empty path. Reuses the path's storage. */
    void createPath (juce::Path& path, juce::Rectangle<float> area, float minDb, float maxDb, bool closed) const;
    juce::Path createPath (juce::Rectangle<float> area, float minDb, float maxDb, bool closed) const;

    /** The smoothed level of one column starting at x of a plot from x0 wide w, in dB. */
    float columnLevel (float x, float x0, float w) const noexcept;

    /** Smoothed level of each bin in dB, tilt included; index 0 is never updated. */
    std::vector<float> levels;
    /** Rate of the last update, which places the bins on the axis. */
    double sampleRate = 44100.0;

private:
    juce::dsp::FFT fft { fftOrder };
    juce::dsp::WindowingFunction<float> window { (size_t) fftSize, juce::dsp::WindowingFunction<float>::hann, true };
    // The complex transform runs out of place as planned; the framework's in-place real transform
    // makes the planner's library allocate a buffer on every call.
    std::vector<juce::dsp::Complex<float>> timeData, frequencyData;
    std::vector<float> monoData, scratchLeft, scratchRight;
    std::vector<float> tiltDb;
    double tiltRate = 0.0;

    void updateTilt() noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectrumAnalyser)
};

/** The stroke of a spectrum line. Its joints are bevelled: a jagged spectrum's sharp corners would
    otherwise grow mitred tips that reach past its points, thin spikes that are not in the audio. */
inline juce::PathStrokeType spectrumStroke (float width)
{
    return juce::PathStrokeType (width, juce::PathStrokeType::beveled);
}

/** A spectrum painted as a tinted area under a 1.2 px line, -90 dB at the plot's bottom and 0 dB at
    its top. It keeps the two paths, sized once, so a paint reuses their storage. */
class SpectrumTrace
{
public:
    SpectrumTrace();

    /** The analyser's spectrum over plot in colour, the area at areaAlpha and the line at lineAlpha. */
    void paint (juce::Graphics& g, const SpectrumAnalyser& analyser, juce::Rectangle<float> plot, juce::Colour colour,
                juce::uint8 areaAlpha, juce::uint8 lineAlpha);

private:
    juce::Path area, line;
};
} // namespace kaldra
