#pragma once

#include <array>
#include <memory>

#include "editor/displays/CrossoverDisplay.h"
#include "editor/displays/Vectorscope.h"
#include "editor/ModulePanel.h"

namespace kaldra
{
/** Left/right correlation of n frames, uncentred: sum LR / sqrt (sum LL x sum RR), 0 when either
    channel is silent. Products in single precision, sums in double. */
float stereoCorrelation (const float* left, const float* right, int n) noexcept;

/** The stereo imager page: vectorscope and crossover display with each band's width meter, a
    Width knob per band and the mono-bass switch with its frequency. */
class ImagerPanel : public ModulePanel
{
public:
    explicit ImagerPanel (KaldraMasterProcessor& processor);
    ~ImagerPanel() override;

    void refresh() override;
    void layoutBody (juce::Rectangle<int> displayArea, juce::Rectangle<int> controlArea) override;
    void paintBody (juce::Graphics& g, juce::Rectangle<int> controlArea) override;

    /** Band k's width meter, centred on its track, with the signed percentage. */
    void paintBandOverlay (juce::Graphics& g, juce::Rectangle<float> band, int k);

    CrossoverDisplay display;
    Vectorscope scope;
    std::array<std::unique_ptr<Knob>, 3> widthKnobs;
    Toggle mono;
    Knob below;

private:
    // Read on every paint of the display, so looked up once.
    std::array<std::atomic<float>*, 3> widths {};
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ImagerPanel)
};
} // namespace kaldra
