#pragma once

#include "editor/displays/DisplayKit.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <array>

namespace kaldra
{
class KaldraMasterProcessor;

/** The Vintage Comp page's picture: the static curve of the chosen model, threshold and ratio on
    the left, and the gain-reduction history hanging from the top on the right. The page writes
    history, writeIndex and held; the display only reads them. */
class CompDisplay : public juce::Component
{
public:
    static constexpr int numTicks = 300;

    CompDisplay();

    void paint (juce::Graphics&) override;

    /** Knee width in dB of a `vc_mode` choice: Glue 6, Opto 12, anything else 24. */
    static float kneeWidthDb (int model) noexcept;
    /** Static gain reduction in dB of the soft-knee curve at an input level. */
    static float staticReductionDb (float inputDb, float thresholdDb, float ratio, float kneeDb) noexcept;

    KaldraMasterProcessor* processor = nullptr;
    /** Gain reduction in dB (positive) per page refresh; a ring. */
    std::array<float, numTicks> history {};
    /** Next ring slot; also the oldest entry. */
    int writeIndex = 0;
    /** Held gain reduction in dB, for the page's readout. */
    float held = 0.0f;

private:
    void paintCurve (juce::Graphics& g, juce::Rectangle<float> plot);
    void paintHistory (juce::Graphics& g, float gx, float gw, juce::Rectangle<float> curvePlot);

    juce::Path curve, threshold, dashed, reduction;
    CachedText curveTitle;
    FontCache fonts;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CompDisplay)
};
} // namespace kaldra
