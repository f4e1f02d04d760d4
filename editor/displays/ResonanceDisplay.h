#pragma once

#include "editor/displays/SpectrumAnalyser.h"

#include "editor/displays/DisplayKit.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <array>

namespace kaldra
{
class KaldraMasterProcessor;

/** The Resonance page's picture: the master's spectrum, the tamer's listening range tinted and the
    cut it applies right now hanging from the top, 36 dB for the full height. The page feeds the
    analyser and writes cuts; the display only paints. */
class ResonanceDisplay : public juce::Component
{
public:
    static constexpr int numCutBins = 96;

    explicit ResonanceDisplay (KaldraMasterProcessor* owner = nullptr);

    void paint (juce::Graphics&) override;

    /** Frequency a cut bin stands for: 20 x 1000^((i + 0.5) / 96) Hz. */
    static float cutBinHz (int bin) noexcept;

    KaldraMasterProcessor* processor = nullptr;
    SpectrumAnalyser analyser;
    /** Held cut depth in dB per bin; positive means that much is taken away. */
    std::array<float, numCutBins> cuts {};

private:
    SpectrumTrace trace;
    juce::Path cutArea;
    FontCache fonts;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ResonanceDisplay)
};
} // namespace kaldra
