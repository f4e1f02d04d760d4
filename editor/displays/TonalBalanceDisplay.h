#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kaldra
{
/** The tonal-balance plot's state (stand-in: holds the target and the averaging the editor
    writes, until the plot itself is built). */
class TonalBalanceDisplay : public juce::Component
{
public:
    /** The chosen target, for the processor's target curve. */
    int targetIndex = 0;
    /** The chosen target's name as the legend shows it. */
    juce::String targetName;
    /** Smoothed linear power of the ten octave bands of the master. */
    double octavePower[10] {};
    /** False until the first analysis. */
    bool hasData = false;
};
} // namespace kaldra
