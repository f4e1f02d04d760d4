#pragma once

#include "editor/ModulePanel.h"
#include "editor/displays/MatchDisplay.h"

namespace kaldra
{
/** The match equaliser's page: learned curves and correction, the three buttons that teach it
    (each doubling as Cancel while its own job runs) and two knobs. */
class MatchPanel : public ModulePanel
{
public:
    explicit MatchPanel (KaldraMasterProcessor& owner);
    ~MatchPanel() override;

    void refresh() override;
    void layoutBody (juce::Rectangle<int> displayArea, juce::Rectangle<int> controlArea) override;
    void paintBody (juce::Graphics& g, juce::Rectangle<int> controlArea) override;

    MatchDisplay display;
    juce::TextButton learnReference { "Learn Reference" };
    juce::TextButton learnTrack { "Learn My Track" };
    juce::TextButton clear { "Clear" };
    Knob amount, smoothing;
    juce::Rectangle<int> textArea;

private:
    void learnReferenceClicked();
    void learnTrackClicked();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MatchPanel)
};
} // namespace kaldra
