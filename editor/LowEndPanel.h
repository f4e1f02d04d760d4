#pragma once

#include <array>
#include <memory>
#include <vector>

#include "editor/DisplayPlaceholder.h"
#include "editor/LowEndAnalysis.h"
#include "editor/ModulePanel.h"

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

    /** What the low-end display shows; kept here until the display itself holds it. */
    struct Analysis
    {
        lowend::Transform transform;
        std::vector<float> spectrumDb = std::vector<float> (lowend::bins, -120.0f);
        float binHz = 2.9f;
        float kickHz = 0.0f;
        float subDb = -100.0f;
        float bassDb = -100.0f;
        float lowCorrelation = 1.0f;
        float punchDb = 0.0f;
        bool hasAnalysis = false;
    };

    DisplayPlaceholder display;
    Analysis analysis;
    Knob crossover;
    Knob punch;
    Knob sustain;
    Knob sub;
    Knob harmonics;

private:
    // The tick's copies of the ring and the window, sized once so a tick allocates nothing.
    std::vector<float> left, right, window;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LowEndPanel)
};
} // namespace kaldra
