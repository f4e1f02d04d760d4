#pragma once

#include "editor/displays/DisplayKit.h"
#include "editor/displays/SpectrumAnalyser.h"
#include "engine/FilterKit.h"

#include <array>
#include <functional>

namespace kaldra
{
class KaldraMasterProcessor;

/** One equaliser band as read from the parameter tree. */
struct EqBandView
{
    bool on = false;
    int type = 0;         /**< kaldra::FilterType */
    int chan = 0;         /**< kaldra::ChannelMode */
    float freq = 1000.0f; /**< Hz */
    float gain = 0.0f;    /**< dB */
    float q = 1.0f;

    /** Bells and shelves have a gain the node carries; cuts and notches sit on the 0 dB line. */
    bool hasGain() const noexcept { return type >= 0 && type <= 2; }

    /** The band's section, designed once and evaluated at many frequencies. */
    BiquadCoefficients design (double sampleRate) const noexcept;
    /** Magnitude in dB of designed coefficients at freq; doubled for the cuts, which run two sections. */
    double magnitudeDb (const BiquadCoefficients& c, double frequency, double sampleRate) const noexcept;
    /** The band's magnitude response in dB at freq; 0 when off. */
    double responseDb (double freq, double sampleRate) const noexcept;
};

/** The equaliser page's graph: live input and output spectra, the selected band's response,
    the sum of all eight bands and one draggable node per band. Message thread only. */
class EqDisplay : public juce::Component
{
public:
    static constexpr int numBands = 8;
    static constexpr float rangeDb = 18.0f;
    static constexpr float nodeRadius = 14.0f;

    explicit EqDisplay (KaldraMasterProcessor& processor);
    ~EqDisplay() override;

    /** Selects a band, tells onBandSelected and repaints; the same band does nothing. */
    void setSelectedBand (int band);
    /** The band's six fields as the tree holds them now. */
    EqBandView readBand (int band) const noexcept;
    /** The band whose node is nearest the point and closer than 14 px (ties to the lower band), or -1. */
    int nodeAt (juce::Point<float> point) const noexcept;
    /** Where band b's node is drawn. */
    juce::Point<float> nodePosition (const EqBandView& band) const noexcept;

    /** The bounds inset by nodeRadius on every side, never negative. */
    juce::Rectangle<float> plotArea() const noexcept;
    float xForFrequency (float f) const noexcept;
    float yForDb (float dB) const noexcept;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;

    /** The curves as the last paint built them. */
    const juce::Path& selectedBandCurve() const noexcept { return bandPath; }
    const juce::Path& sumCurve() const noexcept { return sumPath; }

    std::function<void (int band)> onBandSelected;
    int selectedBand = 1;
    KaldraMasterProcessor* processor;
    SpectrumAnalyser inputAnalyser, outputAnalyser;
    ParameterDrag dragFrequency, dragGain;

private:
    struct BandParameters
    {
        std::atomic<float>* on = nullptr;
        std::atomic<float>* type = nullptr;
        std::atomic<float>* chan = nullptr;
        std::atomic<float>* freq = nullptr;
        std::atomic<float>* gain = nullptr;
        std::atomic<float>* q = nullptr;
        juce::RangedAudioParameter* onParameter = nullptr;
        juce::RangedAudioParameter* freqParameter = nullptr;
        juce::RangedAudioParameter* gainParameter = nullptr;
        juce::RangedAudioParameter* qParameter = nullptr;
    };
    // Looked up once: paints and clicks never build ID strings.
    std::array<BandParameters, numBands> bands;
    std::atomic<float>* moduleOn = nullptr;

    std::array<EqBandView, numBands> views;
    std::array<BiquadCoefficients, numBands> designs;
    juce::Path inputPath, outputPath, bandPath, sumPath;

    void paintLevelGrid (juce::Graphics& g, juce::Rectangle<float> plot);
    void paintCurves (juce::Graphics& g, juce::Rectangle<float> plot);
    void paintNodes (juce::Graphics& g);

    FontCache fonts;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EqDisplay)
};
} // namespace kaldra
