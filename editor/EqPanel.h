#pragma once

#include <array>
#include <memory>

#include "editor/displays/EqDisplay.h"
#include "editor/ModulePanel.h"

namespace kaldra
{
/** The equaliser page: the EQ display, eight band buttons and the nine controls of the selected
    band, re-bound whenever another band is chosen, with a readout of the dynamic gain. */
class EqPanel : public ModulePanel
{
public:
    explicit EqPanel (KaldraMasterProcessor& processor);
    ~EqPanel() override;

    void refresh() override;
    void layoutBody (juce::Rectangle<int> displayArea, juce::Rectangle<int> controlArea) override;
    void paintBody (juce::Graphics& g, juce::Rectangle<int> controlArea) override;

    /** Binds the nine controls to band b (0..7) and colours them; any other b is ignored. */
    void selectBand (int b);

    /** "moving +1.5 dB" while the selected band is dynamic, "static" otherwise. */
    juce::String dynamicReadoutText() const;
    /** The band's colour darkened while it moves by more than 0.1 dB, textDim otherwise. */
    juce::Colour dynamicReadoutColour() const;
    /** Where the readout is drawn; the only part a tick repaints besides the display. */
    juce::Rectangle<int> dynamicReadoutArea() const;

    EqDisplay display;
    std::array<juce::TextButton, 8> bandButtons;
    Toggle bandOnToggle;
    Toggle dynamicToggle;
    ChoiceBox typeBox;
    ChoiceBox channelBox;
    Knob frequencyKnob;
    Knob gainKnob;
    Knob qKnob;
    Knob thresholdKnob;
    Knob rangeKnob;
    juce::Rectangle<int> dynamicArea;
    std::array<float, 8> heldDynamicGain {};
    int selectedBand = 1;

private:
    bool selectedBandIsDynamic() const;

    // Each band's dynamic switch, looked up once so a tick builds no ID strings.
    std::array<std::atomic<float>*, 8> dynamicSwitches {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EqPanel)
};
} // namespace kaldra
