/*
 * Keeps a running average of the finished output's octave levels while this page is shown. The
 * editor's tick calls refresh, which thins out the ticks, checks the loudness gate and lets
 * analyse fold one block into display.octavePower. The average lives in the display, so the editor
 * can restart it for a new target by clearing hasData there.
 */
#include "editor/BalancePanel.h"

#include "editor/theme/Palette.h"
#include "engine/KaldraMasterProcessor.h"

#include <cmath>

namespace kaldra
{
BalancePanel::BalancePanel (KaldraMasterProcessor& owner)
    : ModulePanel (&owner, theme::accent,
                   "Tonal balance: where your finished master sits against the target chosen at the top. "
                   "Dots in the green band are fine; red ones are worth a look.",
                   juce::String()),
      display (&owner)
{
    // The buffers are sized once here, so a refresh never allocates.
    display.left.assign ((size_t) BandAnalyser::blockSize, 0.0f);
    display.right.assign ((size_t) BandAnalyser::blockSize, 0.0f);
    showsControlCard = false;
    addAndMakeVisible (display);
}

BalancePanel::~BalancePanel() = default;

void BalancePanel::refresh()
{
    ++display.tickCount;
    // With the editor's 33 ms tick this gives one analysis and redraw about every 100 ms.
    if (display.tickCount % 3 != 0)
        return;
    if (processor->outputMeter.momentaryLufs.load() >= gateLufs)
        analyse();
    display.repaint();
}

void BalancePanel::analyse()
{
    constexpr int n = BandAnalyser::blockSize;
    auto* left = display.left.data();
    auto* right = display.right.data();
    processor->outputRing.copyLatest (left, right, n);
    for (int i = 0; i < n; ++i)
        left[i] = (left[i] + right[i]) * 0.5f;

    // Each analysis describes only the newest block; the smoothing below does the averaging.
    display.analyser.reset();
    display.analyser.addBlock (left, processor->displaySampleRate());
    const auto octaves = groupIntoOctaves (display.analyser.getBandLevels());

    for (int k = 0; k < BandAnalyser::numOctaves; ++k)
    {
        // Averaging is done on power, not dB: -10 dB becomes 0.1. The first block is taken whole;
        // each later one moves the average 4 % of the way, so 0.1 meeting 0.2 gives 0.104.
        const double p = std::pow (10.0, (double) octaves[(size_t) k] / 10.0);
        auto& power = display.octavePower[k];
        power = display.hasData ? power + (p - power) * 0.04 : p;
    }
    display.hasData = true;
}

void BalancePanel::layoutBody (juce::Rectangle<int> displayArea, juce::Rectangle<int> controlArea)
{
    // An empty area is left out, so its position cannot stretch the display's bounds.
    if (displayArea.isEmpty())
        display.setBounds (controlArea);
    else if (controlArea.isEmpty())
        display.setBounds (displayArea);
    else
        display.setBounds (displayArea.getUnion (controlArea));
}
} // namespace kaldra
