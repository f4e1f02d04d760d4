#pragma once

#include <array>
#include <memory>

#include "editor/displays/CrossoverDisplay.h"
#include "editor/ModulePanel.h"

namespace kaldra
{
/** The three-band compressor page: the crossover display with each band's threshold and
    gain-reduction meter, five knobs per band and the global knee and mix. */
class DynamicsPanel : public ModulePanel
{
public:
    explicit DynamicsPanel (KaldraMasterProcessor& processor);
    ~DynamicsPanel() override;

    void refresh() override;
    void layoutBody (juce::Rectangle<int> displayArea, juce::Rectangle<int> controlArea) override;
    void paintBody (juce::Graphics& g, juce::Rectangle<int> controlArea) override;

    /** Band k's dashed threshold on a -90..0 dB scale and its reduction meter, 12 dB full. */
    void paintBandOverlay (juce::Graphics& g, juce::Rectangle<float> band, int k);

    CrossoverDisplay display;
    /** Band-major: per band Threshold, Ratio, Makeup, Attack, Release. */
    std::array<std::unique_ptr<Knob>, 15> bandKnobs;
    Knob knee;
    Knob mix;
    std::array<float, 3> gainReductionHold {};

private:
    // Read on every paint of the display, so looked up once.
    std::array<std::atomic<float>*, 3> thresholds {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DynamicsPanel)
};
} // namespace kaldra
