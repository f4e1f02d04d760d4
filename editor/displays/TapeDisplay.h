#pragma once

#include "editor/displays/DisplayKit.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace kaldra
{
class KaldraMasterProcessor;
struct BiquadCoefficients;

/** The Tape page's picture: the saturation curve of the current drive with a marker at the
    loudest level recently seen entering the stage, and the tone the chosen speed gives (head bump
    and high-frequency roll-off at the stage's doubled rate). */
class TapeDisplay : public juce::Component
{
public:
    explicit TapeDisplay (KaldraMasterProcessor* owner = nullptr);

    void paint (juce::Graphics&) override;

    /** Output level in dB of the static saturation at an input level in dB for a drive in percent. */
    static float saturationDb (float inputDb, float drivePercent) noexcept;
    /** Input level in dB at which a held linear level entering the stage sits on the curve's axis. */
    static float markerInputDb (float heldLinear, float drivePercent) noexcept;
    /** Tone response in dB at a frequency: bump bell plus roll-off low-pass, before clamping. */
    static double toneDb (double freqHz, int speed, float bumpPercent, double stageRate) noexcept;
    /** Magnitude in dB of one biquad at a frequency, the magnitude floored at 1e-9. */
    static double biquadDb (const BiquadCoefficients& c, double freqHz, double sampleRate) noexcept;

    /** The tone curve over a plot on the ±6 dB axis, one point every 2 px; nothing over a plot
        without width. */
    static void traceTone (juce::Path& path, int speed, float bumpPercent, double stageRate, juce::Rectangle<float> plot);

    KaldraMasterProcessor* processor = nullptr;
    /** Held linear peak of the signal entering the saturation stage; the page writes it. */
    float heldLevel = 0.0f;

private:
    void paintSaturation (juce::Graphics& g, juce::Rectangle<float> plot, float drive);
    void paintTone (juce::Graphics& g, juce::Rectangle<float> plot, int speed, float bump);

    juce::Path saturation, tone;
    CachedText toneTitle;
    FontCache fonts;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TapeDisplay)
};
} // namespace kaldra
