#pragma once

#include "assistant/BandAnalyser.h"

#include "editor/displays/DisplayKit.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <array>
#include <vector>

namespace kaldra
{
class KaldraMasterProcessor;

/** The Tonal Balance page's body: ten octave dots of the master against the chosen target's
    shape, lined up on the 250 Hz - 2 kHz octaves, with a ±3 dB band and six verdict rows. It owns
    the page's octave analysis; the page's refresh fills it and the editor timer sets the target. */
class TonalBalanceDisplay : public juce::Component
{
public:
    static constexpr int numOctaves = 10;
    static constexpr int bufferSize = 8192;

    explicit TonalBalanceDisplay (KaldraMasterProcessor* owner = nullptr);

    void paint (juce::Graphics&) override;

    /** Centre frequencies of the ten octave bands. */
    static constexpr float octaveCentresHz[numOctaves] { 31.5f, 63.0f, 125.0f, 250.0f, 500.0f, 1000.0f, 2000.0f, 4000.0f, 8000.0f, 16000.0f };

    /** One verdict row: its name and the two octaves it averages. */
    struct Verdict
    {
        const char* name;
        int first, second;
    };
    static constexpr Verdict verdicts[6] { { "Sub (30 Hz)", 0, 0 }, { "Bass (60-125 Hz)", 1, 2 }, { "Low mids (250-500 Hz)", 3, 4 }, { "Mids (1 kHz)", 5, 5 }, { "Presence (2-4 kHz)", 6, 7 }, { "Air (8-16 kHz)", 8, 9 } };

    /** Deviation in dB of each octave from the target after both are lined up on octaves 3-6. */
    static std::array<float, numOctaves> computeDeviations (const double (&powers)[numOctaves], const std::array<float, numOctaves>& target) noexcept;

    /** Heights of the six verdict rows taken in turn from the top of a content height. */
    static std::array<float, 6> verdictRowHeights (float contentHeight) noexcept;

    /** The verdict text of a row's deviation. */
    static juce::String verdictText (float deviationDb);

    /** The chosen target, for the processor's target curve. */
    int targetIndex = 0;
    /** The chosen target's name as the legend shows it. */
    juce::String targetName;
    KaldraMasterProcessor* processor = nullptr;
    BandAnalyser analyser;
    /** Newest output frames for the page's analysis; left also holds the mono mix. */
    std::vector<float> left, right;
    /** Smoothed linear power of the ten octave bands of the master. */
    double octavePower[numOctaves] {};
    /** False until the first analysis. */
    bool hasData = false;
    /** Page refreshes counted by the page. */
    int tickCount = 0;

    /** The target curve the last paint drew against, copied under the state lock. */
    std::array<float, numOctaves> shownTarget {};

private:
    void paintPlot (juce::Graphics& g, juce::Rectangle<float> plot, const std::array<float, numOctaves>& deviation);
    void paintPanel (juce::Graphics& g, juce::Rectangle<float> panel, const std::array<float, numOctaves>& deviation);

    const juce::String& legendText();

    juce::Path line;
    juce::String legend, legendTarget;
    bool legendBuilt = false;
    CachedText verdictLines[6];
    FontCache fonts;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TonalBalanceDisplay)
};
} // namespace kaldra
