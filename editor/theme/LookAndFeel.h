#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kaldra::theme
{
/** The editor's single look-and-feel: light grey surface, dark raised controls, one orange accent.
    The editor window owns one and installs it on itself; every child inherits it. */
class LookAndFeel : public juce::LookAndFeel_V4
{
public:
    LookAndFeel();

    /** Dark control body, or the accent fill for toggled-on buttons and those with the "accent" property. */
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool isHighlighted, bool isDown) override;
    /** Bold, min(buttonHeight x 0.55, 14) high. */
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    /** A round power switch without text, a pill with text. */
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool isHighlighted, bool isDown) override;

    juce::Font getPopupMenuFont() override;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown,
                       int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;

    /** Plain, at the label's own font height. */
    juce::Font getLabelFont (juce::Label&) override;

    /** The cylinder knob; bipolar for ranges that span 0 or with the "bipolar" property. */
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    /** Trough, accent bar for 0 < progress <= 1, outline; never any text. */
    void drawProgressBar (juce::Graphics&, juce::ProgressBar&, int width, int height,
                          double progress, const juce::String& textToShow) override;

private:
    JUCE_DECLARE_NON_COPYABLE (LookAndFeel)
};
} // namespace kaldra::theme
