#pragma once

#include <array>
#include <memory>

#include "editor/displays/CrossoverDisplay.h"
#include "editor/ModulePanel.h"

namespace kaldra
{
/** The three-band transient shaper page: the crossover display with a centre-zero meter of each
    band's gain, and an Attack and a Sustain knob per band. */
class TransientsPanel : public ModulePanel
{
public:
    explicit TransientsPanel (KaldraMasterProcessor& processor);
    ~TransientsPanel() override;

    void refresh() override;
    void layoutBody (juce::Rectangle<int> displayArea, juce::Rectangle<int> controlArea) override;
    void paintBody (juce::Graphics& g, juce::Rectangle<int> controlArea) override;

    /** Band k's meter: boost up from the centre, cut down in danger, 9 dB full scale. */
    void paintBandOverlay (juce::Graphics& g, juce::Rectangle<float> band, int k);

    CrossoverDisplay display;
    std::array<std::unique_ptr<Knob>, 3> attackKnobs;
    std::array<std::unique_ptr<Knob>, 3> sustainKnobs;
    std::array<float, 3> gainHold {};

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TransientsPanel)
};
} // namespace kaldra
