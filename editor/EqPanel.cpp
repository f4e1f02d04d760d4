/*
 * Edits eight equaliser bands through a single set of nine controls that is bound to one band at a
 * time. The band buttons hand their number to the display, and the display's callback leads to
 * selectBand, which rebinds and recolours the controls. Each refresh updates the held dynamic gain
 * of the bands, feeds both analysers and invalidates the readout. layoutBody stores dynamicArea,
 * from which the divider and the readout take their place, so painting depends on an earlier
 * layout.
 */
#include "editor/EqPanel.h"
#include "editor/PageReadouts.h"
#include "editor/theme/DrawingHelpers.h"
#include "editor/theme/Palette.h"
#include "engine/KaldraMasterProcessor.h"
#include "engine/ModuleTypes.h"
#include "engine/Parameters.h"

namespace kaldra
{
EqPanel::EqPanel (KaldraMasterProcessor& p)
    : ModulePanel (&p, theme::moduleColours[eq],
                   "Eight bands, each for stereo, mid or side. Any bell or shelf can be dynamic: it only moves when that frequency gets loud.",
                   juce::String()),
      display (p),
      bandOnToggle ("Band On", theme::accent),
      dynamicToggle ("Dynamic", theme::accent),
      typeBox ("Type"),
      channelBox ("Channel"),
      frequencyKnob ("Frequency", theme::accent),
      gainKnob ("Gain", theme::accent),
      qKnob ("Q", theme::accent),
      thresholdKnob ("Threshold", theme::accent),
      rangeKnob ("Range", theme::accent)
{
    // The parameter objects stay where they are, so the pointers can be kept. A lookup that finds
    // nothing leaves a null, which selectedBandIsDynamic treats as off.
    for (int b = 0; b < 8; ++b)
        dynamicSwitches[(size_t) b] = processor->parameters.getRawParameterValue (eqBandParamID (b, "dyn"));

    addAndMakeVisible (display);
    display.onBandSelected = [this] (int band) { selectBand (band); };

    for (int i = 0; i < 8; ++i)
    {
        auto& button = bandButtons[(size_t) i];
        button.setButtonText (juce::String (i + 1));
        // The toggle state only marks the selected band; a click never flips it.
        button.setClickingTogglesState (false);
        button.setColour (juce::TextButton::buttonOnColourId, theme::withAlpha (theme::eqBandColours[(size_t) i], 0.45f));
        // Through the display, which calls back only when the band really changes.
        button.onClick = [this, i] { display.setSelectedBand (i); };
        addAndMakeVisible (button);
    }

    // The casts give the list one element type; without them the compiler could not deduce it from
    // three unrelated control classes.
    for (juce::Component* c : { (juce::Component*) &bandOnToggle, (juce::Component*) &typeBox, (juce::Component*) &channelBox,
                                (juce::Component*) &frequencyKnob, (juce::Component*) &gainKnob, (juce::Component*) &qKnob,
                                (juce::Component*) &dynamicToggle, (juce::Component*) &thresholdKnob, (juce::Component*) &rangeKnob })
        addAndMakeVisible (c);

    dynamicToggle.button.setTooltip ("Dynamic: the band's gain moves by up to Range, but only while the level around its frequency is above Threshold. "
                                     "Negative Range tames a harsh or boomy spot only when it sticks out. Works on bells and shelves.");
    // Called directly rather than through the display, so the controls are bound to a band even if
    // the display reports no change. The index is zero-based: 1 is the button labelled 2.
    selectBand (1);
}

EqPanel::~EqPanel() = default;

void EqPanel::selectBand (int b)
{
    // Rejected before anything changes, so selectedBand stays a valid index for the arrays that
    // the readout methods use unchecked.
    if (b < 0 || b > 7)
        return;

    selectedBand = b;
    const auto c = theme::eqBandColours[(size_t) b];
    bandOnToggle.button.setColour (juce::ToggleButton::tickColourId, c);
    dynamicToggle.button.setColour (juce::ToggleButton::tickColourId, c);

    auto& tree = processor->parameters;
    // All nine controls must move together; one left out would go on editing the band chosen
    // before.
    bandOnToggle.attach (tree, eqBandParamID (b, "on"));
    typeBox.attach (tree, eqBandParamID (b, "type"));
    channelBox.attach (tree, eqBandParamID (b, "chan"));
    frequencyKnob.attach (tree, eqBandParamID (b, "freq"));
    gainKnob.attach (tree, eqBandParamID (b, "gain"));
    qKnob.attach (tree, eqBandParamID (b, "q"));
    dynamicToggle.attach (tree, eqBandParamID (b, "dyn"));
    thresholdKnob.attach (tree, eqBandParamID (b, "thresh"));
    rangeKnob.attach (tree, eqBandParamID (b, "range"));

    for (auto* knob : { &frequencyKnob, &gainKnob, &qKnob, &thresholdKnob, &rangeKnob })
    {
        knob->slider.setColour (juce::Slider::rotarySliderFillColourId, c);
        knob->repaint();
    }

    // No notification is sent, so marking the button cannot run its onClick and come back here
    // through the display.
    for (int i = 0; i < 8; ++i)
        bandButtons[(size_t) i].setToggleState (i == b, juce::dontSendNotification);

    // The readout is drawn by the panel itself, and both its text and its colour depend on the
    // selected band.
    repaint();
}

void EqPanel::refresh()
{
    // All eight bands are followed, not just the selected one, so choosing another band shows a
    // current figure at once.
    for (int i = 0; i < 8; ++i)
        heldDynamicGain[(size_t) i] = holdLargestMagnitude (heldDynamicGain[(size_t) i],
                                                            takeActivity (processor->chain.eq.dynamicGainDb[i]), 0.85f);
    display.inputAnalyser.update (processor->inputRing, processor->displaySampleRate());
    display.outputAnalyser.update (processor->outputRing, processor->displaySampleRate());
    display.repaint();
    repaint (dynamicReadoutArea());
}

bool EqPanel::selectedBandIsDynamic() const
{
    // Switch parameters are read as floats, so 0.5 separates off from on.
    const auto* value = dynamicSwitches[(size_t) selectedBand];
    return value != nullptr && value->load() > 0.5f;
}

juce::String EqPanel::dynamicReadoutText() const
{
    if (! selectedBandIsDynamic())
        return "static";
    return "moving " + signedGainText (heldDynamicGain[(size_t) selectedBand]) + " dB";
}

juce::Colour EqPanel::dynamicReadoutColour() const
{
    // The absolute value lets cuts count as well as boosts: a held -1.5 dB gives the band colour,
    // while -0.05 dB stays dim.
    if (selectedBandIsDynamic() && std::abs (heldDynamicGain[(size_t) selectedBand]) > 0.1f)
        return theme::eqBandColours[(size_t) selectedBand].darker (0.3f);
    return theme::textDim;
}

juce::Rectangle<int> EqPanel::dynamicReadoutArea() const
{
    // The toggle starts 8 px into dynamicArea and is at most 110 px wide, so it ends at 118; 126
    // leaves a gap of 8, and subtracting 134 leaves another 8 on the right.
    return { dynamicArea.getX() + 126, dynamicArea.getY(), juce::jmax (dynamicArea.getWidth() - 134, 0),
             juce::jmin (juce::jmax (dynamicArea.getHeight(), 0), 28) };
}

void EqPanel::layoutBody (juce::Rectangle<int> displayArea, juce::Rectangle<int> controlArea)
{
    display.setBounds (displayArea);

    const int x = controlArea.getX(), y = controlArea.getY(), w = controlArea.getWidth(), h = controlArea.getHeight();
    // Margins are 14 px on the left and right and 10 px above and below. Smaller areas give 0
    // instead of a negative size, and the steps below each take the lesser of their wish and what
    // is left.
    const int a = w >= 29 ? w - 28 : 0;
    const int b = h >= 21 ? h - 20 : 0;
    auto size = [] (int v) { return juce::jmax (v, 0); };

    // Band row: a caption slot, then 44 px slots; the last button takes what is left less 6.
    const int bh = juce::jmin (b, 30);
    const int caption = juce::jmin (a, 70);
    int left = a - caption;
    // 17 is the 14 px margin plus 3, half of the 6 px by which a button is narrower than its slot.
    int bx = x + 17 + caption;
    for (auto& button : bandButtons)
    {
        const int slot = juce::jmin (left, 44);
        left -= slot;
        // With a = 300 there are 230 px after the caption: five full slots leave 10, so the sixth
        // button is 4 px wide and the last two shrink to 0.
        const int bw = left < 44 ? slot - 6 : 38;
        button.setBounds (bx, y + 10, size (juce::jmin (bw, 38)), bh);
        bx += slot;
    }

    // For h = 200, b is 180, the buttons take 30 and the gap 14, which leaves rh = 136 for the
    // controls below.
    const int g14 = juce::jmin (b - bh, 14);
    const int ry = y + 10 + bh + g14;
    const int rh = b - bh - g14;

    const int lc = juce::jmin (a, 180);
    const int th = juce::jmin (rh, 30);
    bandOnToggle.setBounds (x + 34, ry, size (lc - 40), size (th));
    // The left column needs 30 + 8 + 44 + 4 + 44 = 130 px. When rh is 100 the channel box, last in
    // line, gets only 14.
    const int t8 = juce::jmin (rh - th, 8);
    const int tb = juce::jmin (rh - th - t8, 44);
    typeBox.setBounds (x + 24, ry + th + t8, size (lc - 20), size (tb));
    const int c4 = juce::jmin (rh - th - t8 - tb, 4);
    const int cb = juce::jmin (rh - th - t8 - tb - c4, 44);
    channelBox.setBounds (x + 24, ry + th + t8 + tb + c4, size (lc - 20), size (cb));

    const int gap = juce::jmin (a - lc, 10);
    int kx = x + lc + gap + 14;
    int rest = a - lc - gap;
    for (auto* knob : { &frequencyKnob, &gainKnob, &qKnob })
    {
        // Each knob gets a 104 px column with 4 px free on either side. A narrow panel squeezes
        // the last knob first.
        const int cw = juce::jmin (rest, 104);
        knob->setBounds (kx + 4, ry, size (cw - 8), size (rh));
        kx += cw;
        rest -= cw;
    }

    const int d14 = juce::jmin (rest, 14);
    // Kept as a member because paintBody and dynamicReadoutArea need it after the layout is done.
    dynamicArea = { kx + d14, ry, rest - d14, rh };
    const int dx = kx + d14;
    const int dw = size (rest - d14 - 16);
    const int tt = juce::jmin (size (rh), 28);
    dynamicToggle.setBounds (dx + 8, ry, juce::jmin (dw, 110), tt);
    const int g4 = juce::jmin (size (rh) - tt, 4);
    const int kh = size (size (rh) - tt - g4);
    // Two 96 px columns, each with a 92 px knob. With dw = 150 the threshold knob keeps its 92 and
    // the range knob gets 150 - 96 - 4 = 50.
    const int hw = juce::jmin (dw, 96);
    thresholdKnob.setBounds (dx + 10, ry + tt + g4, size (hw - 4), kh);
    rangeKnob.setBounds (dx + hw + 10, ry + tt + g4, dw - hw < 96 ? size (dw - hw - 4) : 92, kh);
}

void EqPanel::paintBody (juce::Graphics& g, juce::Rectangle<int> controlArea)
{
    const int x = controlArea.getX(), y = controlArea.getY(), w = controlArea.getWidth(), h = controlArea.getHeight();
    // Same margins as in layoutBody; change both together or the caption drifts away from the
    // buttons.
    const int a = w >= 29 ? w - 28 : 0;
    const int b = h >= 21 ? h - 20 : 0;

    g.setColour (theme::textDim);
    g.setFont (juce::Font (12.0f, juce::Font::bold));
    g.drawText ("BAND", x + 14, y + 10, juce::jmin (a, 64), juce::jmin (b, 30), juce::Justification::centredLeft, true);

    if (dynamicArea.getHeight() > 0)
    {
        g.setColour (theme::line);
        g.fillRect (dynamicArea.getX(), dynamicArea.getY(), 1, dynamicArea.getHeight());
    }

    g.setColour (dynamicReadoutColour());
    g.setFont (juce::Font (11.5f, juce::Font::bold));
    g.drawText (dynamicReadoutText(), dynamicReadoutArea(), juce::Justification::centredLeft, true);
}
} // namespace kaldra
