#pragma once

#include "editor/displays/DisplayKit.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <array>

namespace kaldra
{
/** The Maximizer page's scrolling picture: output peak level rising from the bottom (0 to -48 dB),
    limiter gain reduction hanging from the top (0 to 24 dB) and the ceiling line. The page writes
    one tick into both rings at writeIndex, advances it and sets the ceiling; the display only paints. */
class GainReductionHistory : public juce::Component
{
public:
    static constexpr int numTicks = 300;

    GainReductionHistory();

    void paint (juce::Graphics&) override;

    /** Limiter ceiling in dB, drawn as the line and readout. */
    float ceilingDb = -1.0f;
    /** Output peak level in dB of each tick. */
    std::array<float, numTicks> outputDb;
    /** Limiter gain reduction in dB of each tick; positive means reduction. */
    std::array<float, numTicks> gainReductionDb;
    /** The slot the next tick goes into, which is also the oldest entry. */
    int writeIndex = 0;

private:
    juce::Path outputArea, reductionArea;
    CachedText ceilingText;
    FontCache fonts;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GainReductionHistory)
};
} // namespace kaldra
