/*
 * Drives the knob, choice box and toggle with synthetic mouse events and direct value changes, and
 * checks what reaches the parameter each one is attached to. Values are followed both ways: from
 * control to parameter, and from a host-style change back to the control. Gesture counters
 * registered on a parameter show that each edit is wrapped in matching begin and end calls, even
 * when a control is rebound or destroyed in mid-drag. Other cases fix the layout numbers, the
 * colours, the painting and the reading of typed text.
 */
#include "EditorTestSupport.h"
#include "editor/ParameterControls.h"
#include "engine/KaldraMasterProcessor.h"
#include "editor/theme/LookAndFeel.h"
#include "editor/theme/Palette.h"

using namespace kaldra;
using kaldra::testing::GestureCounter;
using kaldra::testing::mouseEvent;
using kaldra::testing::TreeProcessor;

namespace
{
const juce::ModifierKeys leftButton { juce::ModifierKeys::leftButtonModifier };

// Presses on the knob's slider, drags it upwards by dy pixels in steps, and optionally releases.
void dragSlider (juce::Slider& slider, float dy, bool release = true)
{
    // Starts in the middle of the slider, so the press lands on it whatever its size.
    const juce::Point<float> start (slider.getWidth() * 0.5f, slider.getHeight() * 0.5f);
    slider.mouseDown (mouseEvent (slider, start, start, leftButton));
    for (int step = 1; step <= 4; ++step)
    {
        // Screen y grows downwards, so an upward drag subtracts: with dy = 60 the four steps sit
        // 15, 30, 45 and 60 pixels above the start. The press position passed along stays the same
        // throughout.
        const auto p = start.translated (0.0f, -dy * (float) step / 4.0f);
        slider.mouseDrag (mouseEvent (slider, p, start, leftButton, 1, true));
    }
    // Leaving out the mouse-up keeps the gesture open, which the mid-drag test relies on.
    if (release)
        slider.mouseUp (mouseEvent (slider, start.translated (0.0f, -dy), start, juce::ModifierKeys(), 1, true));
}
} // namespace

TEST (KnobControl, DragMovesItsParameterInsideOneGesture)
{
    TreeProcessor proc;
    auto* amount = proc.tree.getParameter ("amount");
    GestureCounter counter (amount);

    Knob knob ("Amount", theme::accent);
    knob.setBounds (0, 0, 80, 110);
    knob.attach (proc.tree, "amount");
    // Attaching pulls the parameter's current value and range into the slider; nothing has set 35
    // on the knob itself.
    EXPECT_DOUBLE_EQ (knob.slider.getValue(), 35.0);
    EXPECT_EQ (knob.slider.getMaximum(), 100.0);

    dragSlider (knob.slider, 60.0f);
    EXPECT_EQ (counter.begins, 1);
    EXPECT_EQ (counter.ends, 1);
    // Four drag steps may give any number of value changes, so only their presence is checked,
    // while begin and end must each come exactly once.
    EXPECT_GT (counter.changes, 0);
    EXPECT_GT (proc.tree.getRawParameterValue ("amount")->load(), 35.0f);
    EXPECT_FLOAT_EQ ((float) knob.slider.getValue(), proc.tree.getRawParameterValue ("amount")->load());

    // The host moving the parameter moves the knob.
    amount->setValueNotifyingHost (amount->convertTo0to1 (80.0f));
    // The value goes through the normalised float range and back, so a small rounding error is
    // allowed.
    EXPECT_NEAR (knob.slider.getValue(), 80.0, 1.0e-4);
}

TEST (KnobControl, DoubleClickAndAltClickReturnToTheDefault)
{
    // Each way of resetting gets a fresh processor, so the second pass cannot profit from the
    // first one's reset.
    for (const bool useAlt : { false, true })
    {
        TreeProcessor proc;
        auto* freq = proc.tree.getParameter ("freq");
        Knob knob ("Freq", theme::accent);
        knob.setBounds (0, 0, 80, 110);
        knob.attach (proc.tree, "freq");
        // Moves well away from the default of 1000 first; otherwise a reset that did nothing would
        // pass. The counter is added afterwards so that it sees the reset alone.
        freq->setValueNotifyingHost (freq->convertTo0to1 (5000.0f));
        ASSERT_NEAR (proc.tree.getRawParameterValue ("freq")->load(), 5000.0f, 1.0f);

        GestureCounter counter (freq);
        const juce::Point<float> centre (40.0f, 50.0f);
        if (useAlt)
        {
            const juce::ModifierKeys altClick (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier);
            knob.slider.mouseDown (mouseEvent (knob.slider, centre, centre, altClick));
            knob.slider.mouseUp (mouseEvent (knob.slider, centre, centre, juce::ModifierKeys::altModifier));
        }
        else
        {
            knob.slider.mouseDoubleClick (mouseEvent (knob.slider, centre, centre, leftButton, 2));
        }
        EXPECT_NEAR (proc.tree.getRawParameterValue ("freq")->load(), 1000.0f, 0.5f) << (useAlt ? "alt" : "double");
        // The number of gestures is left open, since a click may open one besides the reset. What
        // counts is that there is at least one and that each is closed.
        EXPECT_EQ (counter.begins, counter.ends);
        EXPECT_GE (counter.begins, 1);
    }
}

// A host that receives a begin without an end may go on treating the parameter as held. The inner
// scope destroys the knob while the counters and the processor are still alive, so the closing
// call can be observed.
TEST (KnobControl, DestroyedOrReboundMidDragClosesTheGesture)
{
    TreeProcessor proc;
    auto* amount = proc.tree.getParameter ("amount");
    auto* freq = proc.tree.getParameter ("freq");
    GestureCounter amountGestures (amount), freqGestures (freq);

    {
        Knob knob ("Amount", theme::accent);
        knob.setBounds (0, 0, 80, 110);
        knob.attach (proc.tree, "amount");
        dragSlider (knob.slider, 30.0f, false);
        EXPECT_EQ (amountGestures.begins, 1);
        EXPECT_EQ (amountGestures.ends, 0);

        // Re-bound while the mouse is still down: the old gesture closes, the new one opens.
        knob.attach (proc.tree, "freq");
        EXPECT_EQ (amountGestures.ends, 1);
        EXPECT_EQ (freqGestures.begins, 1);
    }
    // Destroyed before the mouse came up.
    EXPECT_EQ (freqGestures.ends, 1);
    // Compared again after destruction: the gesture closed by rebinding must not be closed a
    // second time.
    EXPECT_EQ (amountGestures.begins, amountGestures.ends);
}

TEST (KnobControl, UnknownIdLeavesItUnbound)
{
    TreeProcessor proc;
    Knob knob ("X", theme::accent);
    knob.attach (proc.tree, "amount");
    // Binding to a known id first matters: the failed attach must also let go of the old
    // parameter, not merely fail to find a new one.
    knob.attach (proc.tree, "no_such_param");
    EXPECT_EQ (knob.getParameter(), nullptr);
    // Moves the slider with full notification. A leftover link to the old parameter would carry 70
    // into it, so 35 shows that the link is gone.
    knob.slider.setValue (70.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (proc.tree.getRawParameterValue ("amount")->load(), 35.0f);
}

TEST (KnobControl, LayoutSplitsTitleAndSlider)
{
    const struct
    {
        // The title takes 15 pixels, or the whole height if there is less, and the slider gets the
        // rest: 40 - 15 = 25. At height 10 nothing is left, so the slider has zero height at y =
        // 10.
        int height, titleHeight, sliderY, sliderHeight;
    } cases[] = { { 10, 10, 10, 0 }, { 40, 15, 15, 25 }, { 110, 15, 15, 95 } };
    for (const auto& c : cases)
    {
        Knob knob ("Gain", theme::accent);
        knob.setBounds (0, 0, 80, c.height);
        EXPECT_EQ (knob.title.getBounds(), juce::Rectangle<int> (0, 0, 80, c.titleHeight)) << c.height;
        EXPECT_EQ (knob.slider.getBounds(), juce::Rectangle<int> (0, c.sliderY, 80, c.sliderHeight)) << c.height;
    }
}

TEST (KnobControl, SetUpAsARotaryWithItsColours)
{
    Knob knob ("Input", juce::Colour (0xff112233));
    EXPECT_EQ (knob.title.getText(), "Input");
    EXPECT_EQ (knob.title.findColour (juce::Label::textColourId), theme::textDim);
    EXPECT_EQ (knob.slider.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    const auto rotary = knob.slider.getRotaryParameters();
    // Angles are in radians clockwise from the top: 1.25 pi to 2.75 pi, a sweep of 270 degrees
    // with the gap at the bottom.
    EXPECT_NEAR (rotary.startAngleRadians, 3.926991f, 1.0e-5f);
    EXPECT_NEAR (rotary.endAngleRadians, 8.639380f, 1.0e-5f);
    EXPECT_TRUE (rotary.stopAtEnd);
    EXPECT_EQ (knob.slider.findColour (juce::Slider::rotarySliderFillColourId).getARGB(), 0xff112233u);
    // The same colour at 40% opacity: 0x66 is 102, and 102 / 255 = 0.4.
    EXPECT_EQ (knob.slider.findColour (juce::Slider::textBoxHighlightColourId).getARGB(), 0x66112233u);
    EXPECT_TRUE (knob.slider.isTextBoxEditable());
    EXPECT_EQ (knob.slider.getTextBoxPosition(), juce::Slider::TextBoxBelow);
}

TEST (ChoiceBoxControl, BindsItemsAndMovesItsParameterInOneGesture)
{
    TreeProcessor proc;
    auto* mode = proc.tree.getParameter ("mode");
    GestureCounter counter (mode);

    ChoiceBox box ("Mode");
    box.setBounds (0, 0, 120, 60);
    box.attach (proc.tree, "mode");
    ASSERT_EQ (box.comboBox.getNumItems(), 4);
    EXPECT_EQ (box.comboBox.getItemText (2), "Vari-Mu");
    // Ids are the choice index plus one, because a JUCE combo box reserves id 0 for "nothing
    // selected". Index 1 is therefore id 2, and choosing id 3 below stores 2.0.
    EXPECT_EQ (box.comboBox.getItemId (0), 1);
    EXPECT_EQ (box.comboBox.getSelectedId(), 2); // default index 1

    box.comboBox.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (proc.tree.getRawParameterValue ("mode")->load(), 2.0f);
    EXPECT_EQ (counter.begins, 1);
    EXPECT_EQ (counter.ends, 1);

    // Re-bound to a shorter list: none of the old items stay.
    box.attach (proc.tree, "bits");
    EXPECT_EQ (box.comboBox.getNumItems(), 2);
    EXPECT_EQ (box.comboBox.getItemText (1), "24 bit");
    EXPECT_EQ (box.comboBox.getSelectedId(), 1);
    box.comboBox.setSelectedId (2, juce::sendNotificationSync);
    // The earlier parameter keeps its 2.0 while the new one takes 1.0, so the box writes only to
    // its current binding.
    EXPECT_FLOAT_EQ (proc.tree.getRawParameterValue ("mode")->load(), 2.0f);
    EXPECT_FLOAT_EQ (proc.tree.getRawParameterValue ("bits")->load(), 1.0f);

    box.attach (proc.tree, "no_such_param");
    // An unknown id empties the list, so no choices remain that would lead nowhere.
    EXPECT_EQ (box.comboBox.getNumItems(), 0);
}

TEST (ChoiceBoxControl, LayoutCentresTheBoxBelowAnyTitle)
{
    const struct
    {
        const char* title;
        // A title takes 15 pixels at the top, and the box, at most 26 high, is centred in what
        // remains. With a title at height 60 that is 45 pixels: (45 - 26) / 2 rounds down to 9,
        // and 15 + 9 = 24. With less than 26 left the box fills the space, down to zero height at
        // 10.
        int height, boxY, boxHeight;
    } cases[] = {
        { "", 60, 17, 26 },
        { "Mode", 60, 24, 26 },
        { "", 20, 0, 20 },
        { "Mode", 30, 15, 15 },
        { "Mode", 10, 10, 0 },
    };
    for (const auto& c : cases)
    {
        ChoiceBox box (c.title);
        box.setBounds (0, 0, 100, c.height);
        EXPECT_EQ (box.comboBox.getBounds(), juce::Rectangle<int> (0, c.boxY, 100, c.boxHeight)) << c.title << " " << c.height;
    }
}

TEST (ToggleControl, ClickFlipsItsParameterInOneGesture)
{
    TreeProcessor proc;
    auto* on = proc.tree.getParameter ("on");
    GestureCounter counter (on);

    Toggle toggle ({}, theme::moduleColours[3]);
    toggle.setBounds (0, 0, 26, 26);
    EXPECT_EQ (toggle.button.getBounds(), juce::Rectangle<int> (0, 0, 26, 26));
    EXPECT_EQ (toggle.button.findColour (juce::ToggleButton::tickColourId), theme::moduleColours[3]);
    toggle.attach (proc.tree, "on");
    EXPECT_FALSE (toggle.button.getToggleState());

    const juce::Point<float> centre (13.0f, 13.0f);
    // juce::Button makes its mouse handlers protected, while they are public in juce::Component,
    // so the calls go through the base type and still reach the button's overrides.
    auto& asComponent = static_cast<juce::Component&> (toggle.button);
    asComponent.mouseDown (mouseEvent (toggle.button, centre, centre, leftButton));
    asComponent.mouseUp (mouseEvent (toggle.button, centre, centre, juce::ModifierKeys()));
    EXPECT_TRUE (toggle.button.getToggleState());
    EXPECT_FLOAT_EQ (proc.tree.getRawParameterValue ("on")->load(), 1.0f);
    EXPECT_EQ (counter.begins, 1);
    EXPECT_EQ (counter.ends, 1);

    // A change from the parameter's side must flip the button back without a click.
    on->setValueNotifyingHost (0.0f);
    EXPECT_FALSE (toggle.button.getToggleState());
}

TEST (ControlsPainting, EachControlPaintsWithTheTheme)
{
    TreeProcessor proc;
    // Declared before the components, so it outlives them; setLookAndFeel does not take ownership.
    theme::LookAndFeel lf;
    juce::Component holder;
    // Set on the parent only, since children without their own look and feel inherit it.
    holder.setLookAndFeel (&lf);
    holder.setSize (400, 120);
    Knob knob ("Amount", theme::accent);
    ChoiceBox box ("Mode");
    Toggle pill ("Dither", theme::accent), power ({}, theme::accent);
    for (auto* c : std::initializer_list<juce::Component*> { &knob, &box, &pill, &power })
        holder.addAndMakeVisible (c);
    knob.setBounds (0, 0, 80, 110);
    box.setBounds (90, 0, 120, 60);
    pill.setBounds (220, 0, 100, 28);
    power.setBounds (330, 0, 26, 26);
    knob.attach (proc.tree, "amount");
    box.attach (proc.tree, "mode");
    pill.attach (proc.tree, "on");
    // Both switches share one parameter, so a single change alters the two of them between the
    // snapshots.
    power.attach (proc.tree, "on");

    const auto off = kaldra::testing::snapshot (holder);
    proc.tree.getParameter ("on")->setValueNotifyingHost (1.0f);
    const auto on = kaldra::testing::snapshot (holder);
    EXPECT_FALSE (kaldra::testing::isBlank (off));
    // Switching the parameter on changes how both switches look, and only them.
    EXPECT_FALSE (kaldra::testing::imagesEqual (off, on));
    // This point lies inside the knob, which spans 80 by 110 pixels from the corner and is bound
    // to another parameter, so its pixel must stay the same.
    EXPECT_EQ (off.getPixelAt (40, 60).getARGB(), on.getPixelAt (40, 60).getARGB());
    holder.setLookAndFeel (nullptr);
}

TEST (KnobControl, TypedFrequenciesTakeKiloAndBadTextLeavesTheValue)
{
    KaldraMasterProcessor processor;
    Knob knob ("Frequency", theme::accent);
    knob.setBounds (0, 0, 80, 110);
    knob.attach (processor.parameters, "eq4_freq");
    juce::Label* valueBox = nullptr;
    // The slider does not expose its value box, so the box is found among the children by its
    // type.
    for (auto* child : knob.slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            valueBox = label;
    ASSERT_NE (valueBox, nullptr);

    // Each text is typed into the value box as the user commits it; unreadable text keeps the last value.
    const struct
    {
        const char* text;
        // The value expected after the entry. The rows build on each other: "abc" expects 2200
        // because the row before set it. "25k" reads as 25000 and is held at the 20000 maximum,
        // and "-3 dB" then leaves that in place instead of dropping to the minimum.
        float hz;
    } typed[] = {
        { "1.5k", 1500.0f },
        { "440", 440.0f },
        { "2.2 kHz", 2200.0f },
        { "abc", 2200.0f },
        { "1k5", 2200.0f },
        { "", 2200.0f },
        { "nan", 2200.0f },
        { "90 Hz", 90.0f },
        { "25k", 20000.0f },
        { "-3 dB", 20000.0f },
        { "0.02k", 20.0f },
    };
    for (const auto& t : typed)
    {
        // The synchronous notification makes the slider read the text before the next line runs.
        // The tolerance scales with the frequency: 0.15 Hz at 1500.
        valueBox->setText (t.text, juce::sendNotificationSync);
        EXPECT_NEAR (processor.parameters.getRawParameterValue ("eq4_freq")->load(), t.hz, t.hz * 1.0e-4f) << "\"" << t.text << "\"";
    }
}
