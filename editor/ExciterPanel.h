#pragma once

#include <array>
#include <memory>

#include "editor/displays/CrossoverDisplay.h"
#include "editor/ModulePanel.h"

namespace kaldra
{
/** The three-band exciter page: the crossover display with each band's transfer curve, a mode
    box and an amount knob per band and the global mix. */
class ExciterPanel : public ModulePanel
{
public:
    explicit ExciterPanel (KaldraMasterProcessor& processor);
    ~ExciterPanel() override;

    void refresh() override;
    void layoutBody (juce::Rectangle<int> displayArea, juce::Rectangle<int> controlArea) override;
    void paintBody (juce::Graphics& g, juce::Rectangle<int> controlArea) override;

    /** Band k's transfer curve against the diagonal, with its band and mode names. */
    void paintBandOverlay (juce::Graphics& g, juce::Rectangle<float> band, int k);

    /** The curve's output for input u in -1..1: the straight line blended by amountPercent
        towards the mode's curve at 0.12 dB of drive per percent, normalised by that drive. */
    static float transferCurve (int mode, float amountPercent, float u) noexcept;

    CrossoverDisplay display;
    std::array<std::unique_ptr<ChoiceBox>, 3> modeBoxes;
    std::array<std::unique_ptr<Knob>, 3> amountKnobs;
    Knob mix;

private:
    // Read on every paint of the display, so looked up once.
    std::array<std::atomic<float>*, 3> amounts {}, modes {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ExciterPanel)
};
} // namespace kaldra
