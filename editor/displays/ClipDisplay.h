#pragma once

#include "editor/displays/DisplayKit.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <array>

namespace kaldra
{
class KaldraMasterProcessor;

/** The Clipper page's picture: the static transfer curve of the current drive, ceiling and
    softness on the left, and a bar history of how far the peaks went over the ceiling on the
    right. The page writes history, writeIndex and held; the display only reads them. */
class ClipDisplay : public juce::Component
{
public:
    static constexpr int numBars = 240;

    ClipDisplay();

    void paint (juce::Graphics&) override;

    /** Bar colour for an amount over the ceiling in dB. */
    static juce::Colour barColour (float overDb) noexcept;

    KaldraMasterProcessor* processor = nullptr;
    /** dB over the ceiling per page refresh, 0 when nothing was clipped; a ring. */
    std::array<float, numBars> history {};
    /** The slot the next value goes into; also the oldest value. */
    int writeIndex = 0;
    /** Peak-hold of the clipped amount in dB, for the page's readout. */
    float held = 0.0f;

private:
    void paintCurve (juce::Graphics& g, float cw, float ih);
    void paintHistory (juce::Graphics& g, float cw, float iw, float ih);

    juce::Path curve;
    FontCache fonts;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClipDisplay)
};
} // namespace kaldra
