/*
 * Wraps a slider, a combo box and a toggle button so that each can be bound to a parameter by its
 * ID. Every attach drops the old attachment before making a new one, so a control can be bound
 * again at any time, and an unknown ID leaves it unbound. The knob also tracks the bound
 * parameter, to keep the host's change gestures paired when a binding changes in the middle of a
 * drag.
 */
#include "editor/ParameterControls.h"
#include "editor/theme/Palette.h"

namespace kaldra
{
namespace
{
    void setUpTitle (juce::Label& title, const juce::String& text)
    {
        title.setText (text, juce::dontSendNotification);
        title.setJustificationType (juce::Justification::centred);
        title.setFont (juce::Font (12.0f, juce::Font::plain));
        title.setColour (juce::Label::textColourId, theme::textDim);
        // Clicks on the title fall through to whatever lies behind the label.
        title.setInterceptsMouseClicks (false, false);
    }
} // namespace

//==============================================================================
Knob::Knob (const juce::String& titleText, juce::Colour fillColour)
{
    setUpTitle (title, titleText);
    addAndMakeVisible (title);

    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 80, 16);
    slider.setColour (juce::Slider::rotarySliderFillColourId, fillColour);
    // Angles run clockwise from the top: 225 to 495 degrees, a 270 degree sweep with its middle at
    // 360, straight up. The end lies past a full turn because it has to be greater than the start.
    slider.setRotaryParameters (juce::MathConstants<float>::pi * 1.25f, juce::MathConstants<float>::pi * 2.75f, true);
    slider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    slider.setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
    slider.setColour (juce::Slider::textBoxTextColourId, theme::text);
    // Fixed here from the constructor's colour; a page that later recolours the arc does not
    // change it.
    slider.setColour (juce::Slider::textBoxHighlightColourId, theme::withAlpha (fillColour, 0.4f));
    slider.addListener (this);
    addAndMakeVisible (slider);
}

Knob::~Knob()
{
    detach();
    slider.removeListener (this);
}

// Leaves the dragging flag alone, because attach reads it afterwards to reopen the gesture on the
// new parameter.
void Knob::detach()
{
    attachment.reset();
    // A drag cut short by re-binding or destruction would leave the host's gesture open.
    if (dragging && boundParameter != nullptr)
        boundParameter->endChangeGesture();
    // Cleared so that a second detach cannot end the same gesture twice.
    boundParameter = nullptr;
}

void Knob::attach (juce::AudioProcessorValueTreeState& tree, const juce::String& parameterID)
{
    // Must come before the lookup result is stored: detach ends the gesture on the old
    // boundParameter.
    detach();

    auto* parameter = tree.getParameter (parameterID);
    if (parameter == nullptr)
        return;

    attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (tree, parameterID, slider);
    boundParameter = parameter;
    // The drag still running will end on the new parameter; open its gesture to match.
    if (dragging)
        boundParameter->beginChangeGesture();

    // The default is stored normalised, while the slider works in the parameter's own units: 0.5
    // on a linear range of -12 to 12 becomes 0.
    const float defaultValue = parameter->convertFrom0to1 (juce::jlimit (0.0f, 1.0f, parameter->getDefaultValue()));
    slider.setDoubleClickReturnValue (true, (double) defaultValue);
}

void Knob::resized()
{
    const int t = juce::jmin (getHeight(), 15);
    title.setBounds (0, 0, getWidth(), t);
    slider.setBounds (0, t, getWidth(), getHeight() - t);

    // The slider hands its tooltip to its value box only when it builds the box, which is before
    // a page sets the tooltip; without this the number under the knob shows none.
    for (auto* child : slider.getChildren())
        if (auto* valueBox = dynamic_cast<juce::Label*> (child))
            valueBox->setTooltip (slider.getTooltip());
}

//==============================================================================
ChoiceBox::ChoiceBox (const juce::String& titleText)
{
    setUpTitle (title, titleText);
    addAndMakeVisible (title);
    addAndMakeVisible (comboBox);
}

ChoiceBox::~ChoiceBox()
{
    // The attachment refers to the combo box, so it is released while the box still exists.
    attachment.reset();
}

void ChoiceBox::attach (juce::AudioProcessorValueTreeState& tree, const juce::String& parameterID)
{
    // Released before the list is cleared, so emptying the box cannot reach the old parameter.
    attachment.reset();
    comboBox.clear (juce::dontSendNotification);

    auto* parameter = tree.getParameter (parameterID);
    // The items go in before the attachment is made, since it selects the current choice at once.
    // IDs start at 1 because a combo box uses 0 for no selection.
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter))
        comboBox.addItemList (choice->choices, 1);

    if (parameter != nullptr)
        attachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (tree, parameterID, comboBox);
}

void ChoiceBox::resized()
{
    // Without a title the box is centred in the full height. With one, a height of 44 gives 15 px
    // of title and 29 px of rest, so the 26 px box starts at 16.
    int t = 0, rest = getHeight();
    if (title.getText().isNotEmpty())
    {
        t = juce::jmin (getHeight(), 15);
        title.setBounds (0, 0, getWidth(), t);
        rest = getHeight() - t;
    }
    const int ch = juce::jmin (rest, 26);
    comboBox.setBounds (0, t + (rest - ch) / 2, getWidth(), ch);
}

//==============================================================================
Toggle::Toggle (const juce::String& text, juce::Colour tickColour)
{
    button.setButtonText (text);
    button.setColour (juce::ToggleButton::tickColourId, tickColour);
    addAndMakeVisible (button);
}

Toggle::~Toggle()
{
    attachment.reset();
}

void Toggle::attach (juce::AudioProcessorValueTreeState& tree, const juce::String& parameterID)
{
    // As in the other controls, the old binding goes first, even when the new ID turns out to be
    // unknown.
    attachment.reset();
    if (tree.getParameter (parameterID) != nullptr)
        attachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (tree, parameterID, button);
}

void Toggle::resized()
{
    button.setBounds (0, 0, getWidth(), getHeight());
}
} // namespace kaldra
