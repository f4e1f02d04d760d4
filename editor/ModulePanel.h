#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

#include "editor/ParameterControls.h"

namespace kaldra
{
class KaldraMasterProcessor;

/** The frame every module page shares: a description across the top, optionally the module's
    "WORKS ON" channel box at the top right, a display area and a 200 px control card at the bottom. */
class ModulePanel : public juce::Component
{
public:
    /** An empty channelParameterID gives a page without the "WORKS ON" box. */
    ModulePanel (KaldraMasterProcessor* processor, juce::Colour accentColour,
                 const juce::String& description, const juce::String& channelParameterID);
    ~ModulePanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Pulls live data from the processor; called on the visible page only. */
    virtual void refresh() = 0;
    /** Places the page's display and controls. */
    virtual void layoutBody (juce::Rectangle<int> displayArea, juce::Rectangle<int> controlArea) = 0;
    /** Decorates the control card; not called while showsControlCard is off. */
    virtual void paintBody (juce::Graphics& g, juce::Rectangle<int> controlArea);

    KaldraMasterProcessor* processor = nullptr;
    juce::Colour accentColour;
    juce::String description;
    std::unique_ptr<ChoiceBox> worksOnBox;
    bool showsControlCard = true;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModulePanel)
};
} // namespace kaldra
