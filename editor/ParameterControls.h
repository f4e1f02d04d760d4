#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

namespace kaldra
{
/** A captioned rotary control for one continuous parameter. */
class Knob : public juce::Component,
             private juce::Slider::Listener
{
public:
    Knob (const juce::String& titleText, juce::Colour fillColour);
    ~Knob() override;

    void resized() override;

    /** Binds the knob to a parameter of the tree; an unknown ID leaves it unbound. */
    void attach (juce::AudioProcessorValueTreeState& tree, const juce::String& parameterID);

    /** The parameter the knob drives, or null while unbound. */
    juce::RangedAudioParameter* getParameter() const noexcept { return boundParameter; }

    juce::Label title;
    juce::Slider slider;

private:
    void sliderValueChanged (juce::Slider*) override {}
    void sliderDragStarted (juce::Slider*) override { dragging = true; }
    void sliderDragEnded (juce::Slider*) override { dragging = false; }
    void detach();

    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
    juce::RangedAudioParameter* boundParameter = nullptr;
    bool dragging = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Knob)
};

/** A captioned list for one choice parameter; the items are the parameter's choices. */
class ChoiceBox : public juce::Component
{
public:
    explicit ChoiceBox (const juce::String& titleText);
    ~ChoiceBox() override;

    void resized() override;

    /** Binds the box to a parameter, refilling its items; an unknown ID leaves it empty and unbound. */
    void attach (juce::AudioProcessorValueTreeState& tree, const juce::String& parameterID);

    juce::Label title;
    juce::ComboBox comboBox;

private:
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChoiceBox)
};

/** An on/off switch for one bool parameter: a round power switch without text, a pill with text. */
class Toggle : public juce::Component
{
public:
    Toggle (const juce::String& text, juce::Colour tickColour);
    ~Toggle() override;

    void resized() override;

    /** Binds the switch to a parameter; an unknown ID leaves it unbound. */
    void attach (juce::AudioProcessorValueTreeState& tree, const juce::String& parameterID);

    juce::ToggleButton button;

private:
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Toggle)
};
} // namespace kaldra
