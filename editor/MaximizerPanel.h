#pragma once

#include <array>

#include "editor/displays/GainReductionHistory.h"
#include "editor/ModulePanel.h"

namespace kaldra
{
/** The limiter page: the gain-reduction history, its controls and a gain-reduction readout. The
    editor feeds the history on every tick, whichever page is shown. */
class MaximizerPanel : public ModulePanel
{
public:
    explicit MaximizerPanel (KaldraMasterProcessor& processor);
    ~MaximizerPanel() override;

    /** Nothing: the editor's pushHistory keeps the page current. */
    void refresh() override {}
    void layoutBody (juce::Rectangle<int> displayArea, juce::Rectangle<int> controlArea) override;
    void paintBody (juce::Graphics& g, juce::Rectangle<int> controlArea) override;

    /** One tick of the limiter: output level and gain reduction in dB. */
    void pushHistory (float outputDb, float gainReductionDb);

    /** The readout column of the control card: caption, bar and value. */
    juce::Rectangle<int> readoutArea() const;
    /** The reduction bar's track for the current size; the fill hangs from its top. */
    juce::Rectangle<int> readoutBarArea() const;

    GainReductionHistory history;
    Knob threshold;
    Knob ceiling;
    Knob release;
    Knob link;
    ChoiceBox character;
    ChoiceBox detail;
    Toggle truePeak;
    /** The held gain reduction in dB shown by the readout. */
    float gainReductionHold = 0.0f;

private:
    // Read on every tick, so looked up once.
    std::atomic<float>* ceilingValue = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MaximizerPanel)
};
} // namespace kaldra
