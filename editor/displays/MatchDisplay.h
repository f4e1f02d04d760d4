#pragma once

#include "engine/MatchEqModule.h"

#include "editor/displays/DisplayKit.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace kaldra
{
class KaldraMasterProcessor;

/** The path through 30 third-octave band values plus an offset, clamped to lowDb..highDb of the plot. */
juce::Path bandCurvePath (const float* values, float offset, juce::Rectangle<float> plot, float lowDb, float highDb);
/** The same, into a path the caller keeps (cleared first), so painting need not allocate. */
void traceBandCurve (juce::Path& path, const float* values, float offset, juce::Rectangle<float> plot, float lowDb, float highDb);

/** The Match EQ page's picture: the learned reference (grey), the learned own track (dashed) and
    the correction the match equaliser applies at the current amount, with a status line. */
class MatchDisplay : public juce::Component
{
public:
    static constexpr int numBands = 30;

    explicit MatchDisplay (KaldraMasterProcessor* owner = nullptr);

    void paint (juce::Graphics&) override;

    /** The status line for which curves are learned. */
    static const juce::String& statusText (bool referenceLearned, bool sourceLearned);

    /** The correction curve over a plot on the ±18 dB axis, one point every 2 px; nothing over a
        plot without width. */
    static void traceCorrection (juce::Path& path, const float* gainsDb, float amount, double sampleRate, juce::Rectangle<float> plot);

    /** What one paint drew from: the curves and flags copied together under the state lock. */
    struct Curves
    {
        float reference[numBands] {}, source[numBands] {};
        bool hasReference = false, hasSource = false;
    };

    KaldraMasterProcessor* processor = nullptr;
    /** The copy the last paint drew. */
    Curves shown;

private:
    void copyCurves();

    juce::Path referencePath, sourcePath, dashedSource, correction;
    float gains[MatchEqModule::numBells] {};
    FontCache fonts;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MatchDisplay)
};
} // namespace kaldra
