#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

namespace kaldra
{
/** Output loudness readouts (stand-in: shows its title until the readouts are built). */
class LoudnessPanel : public juce::Component
{
public:
    LoudnessPanel() = default;
    ~LoudnessPanel() override { onReset = nullptr; }

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;

    float momentaryLufs = -100.0f, shortTermLufs = -100.0f, integratedLufs = -100.0f;
    float truePeak = 0.0f;
    std::function<void()> onReset;
};
} // namespace kaldra
