#pragma once

#include "editor/displays/DisplayKit.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <array>
#include <functional>

namespace kaldra
{
/** The output loudness readouts: integrated, short-term and momentary loudness, the true-peak
    maximum and the peak-to-loudness ratio, amber when the peak or the ratio is a worry.
    The owner writes the four values and repaints; a click asks the owner to reset. */
class LoudnessPanel : public juce::Component
{
public:
    /** One readout row as the panel shows it. */
    struct Row
    {
        const char* label;
        float value; /**< -99 or below shows "--" */
        const char* unit;
        bool large;
        juce::Colour colour;
    };
    static constexpr int numRows = 5;

    LoudnessPanel() = default;
    ~LoudnessPanel() override { onReset = nullptr; }

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;

    /** Row i (0 integrated, 1 short-term, 2 momentary, 3 true peak, 4 PLR) from the current values. */
    Row row (int i) const noexcept;
    /** "--" and the unit when there is no value, else one decimal and the unit. */
    static juce::String valueText (float value, const char* unit);
    /** Draws one row, its label and value text, at the top of area and takes it off area. */
    void drawReadout (juce::Graphics& g, juce::Rectangle<float>& area, const juce::String& label,
                      const juce::String& valueText, bool large, juce::Colour colour) const;

    float momentaryLufs = -100.0f, shortTermLufs = -100.0f, integratedLufs = -100.0f;
    float truePeak = 0.0f; /**< linear; 0 means none */
    std::function<void()> onReset;

private:
    std::array<CachedText, numRows> texts;

    mutable FontCache fonts;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessPanel)
};
} // namespace kaldra
