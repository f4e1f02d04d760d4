#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kaldra
{
/** Two-channel peak meter (stand-in: shows its caption until the bars are built). */
class LevelMeter : public juce::Component
{
public:
    explicit LevelMeter (const juce::String& captionText) : caption (captionText) {}

    /** One new peak per channel as a linear magnitude (1.0 = 0 dBFS). */
    void setLevels (float linearLeft, float linearRight);
    void paint (juce::Graphics&) override;

    const juce::String caption;
    float lastLeft = 0.0f, lastRight = 0.0f;
};
} // namespace kaldra
