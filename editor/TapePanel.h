#pragma once

#include "editor/ModulePanel.h"
#include "editor/displays/TapeDisplay.h"

namespace kaldra
{
/** The tape stage's page: saturation curve with the held input peak, the tone at the chosen
    speed, four knobs, the speed choice and a hint. */
class TapePanel : public ModulePanel
{
public:
    explicit TapePanel (KaldraMasterProcessor& owner);
    ~TapePanel() override;

    void refresh() override;
    void layoutBody (juce::Rectangle<int> displayArea, juce::Rectangle<int> controlArea) override;
    void paintBody (juce::Graphics& g, juce::Rectangle<int> controlArea) override;

    TapeDisplay display;
    Knob drive, bump, high, mix;
    ChoiceBox speed { "Tape Speed" };
    juce::Rectangle<int> textArea;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TapePanel)
};
} // namespace kaldra
