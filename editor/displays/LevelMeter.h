#pragma once

#include "editor/displays/DisplayKit.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace kaldra
{
/** Two-channel peak meter: falling bars, short peak-hold lines and a maximum readout that
    stays until the meter is clicked. Message thread only. */
class LevelMeter : public juce::Component
{
public:
    static constexpr float floorDb = -100.0f;
    static constexpr int holdCalls = 45;

    explicit LevelMeter (const juce::String& captionText) : caption (captionText) {}
    ~LevelMeter() override = default;

    /** One new peak per channel as a linear magnitude (1.0 = 0 dBFS); once per editor tick. */
    void setLevels (float linearLeft, float linearRight);
    /** A click clears the maximum readout only. */
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    /** dB of a linear peak, -100 for silence and for values that are not finite. */
    static float toDb (float linear) noexcept;

    const juce::String caption;
    float level[2] { floorDb, floorDb }; /**< shown bar level per channel, dB */
    float peak[2] { floorDb, floorDb };  /**< peak-hold level per channel, dB */
    int holdCount[2] {};                 /**< remaining hold, in calls of setLevels */
    float maximum = floorDb;             /**< largest level since the last reset, dB */

private:
    CachedText readout;

    FontCache fonts;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelMeter)
};
} // namespace kaldra
