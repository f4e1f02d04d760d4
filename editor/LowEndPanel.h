#pragma once

#include <memory>
#include <vector>

#include "editor/LowEndAnalysis.h"
#include "editor/ModulePanel.h"
#include "editor/displays/LowEndDisplay.h"

namespace kaldra
{
/** The low-end page: the low-end display with its own analysis of the master output, five knobs
    and a few lines of help. */
class LowEndPanel : public ModulePanel
{
public:
    explicit LowEndPanel (KaldraMasterProcessor& processor);
    ~LowEndPanel() override;

    void refresh() override;
    void layoutBody (juce::Rectangle<int> displayArea, juce::Rectangle<int> controlArea) override;
    void paintBody (juce::Graphics& g, juce::Rectangle<int> controlArea) override;

    LowEndDisplay display;
    Knob crossover;
    Knob punch;
    Knob sustain;
    Knob sub;
    Knob harmonics;

private:
    // The tick's copies of the ring, the window and the transform's output, sized once so a tick
    // allocates nothing; the transform's input is the display's work buffer.
    std::vector<float> left, right, window;
    std::vector<juce::dsp::Complex<float>> frequencyData;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LowEndPanel)
};
} // namespace kaldra
