#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "shared/HaldenHistory.h"

namespace qm
{
/** The UNDO / REDO / A B C D strip that works a HaldenHistory; polls it every 200 ms. */
class HaldenHistoryBar : public juce::Component,
                         public juce::Timer
{
public:
    /** The bar's own button look. */
    class Look : public juce::LookAndFeel_V4
    {
    public:
        void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                                   bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
        void drawButtonText (juce::Graphics&, juce::TextButton&,
                             bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    };

    /** Colours, 32-bit ARGB. */
    enum Colours : juce::uint32
    {
        background = 0xD90C0D0F,
        divider = 0xFF5C636B,
        buttonNormal = 0xFFF9FAFB,
        buttonHighlighted = 0xFFE3E6EA,
        buttonPressed = 0xFFE7EAED,
        buttonOn = 0xFFFF6A13,
        textNormal = 0xFF1C1E22,
        textOn = 0xFF0C0D0F,
        textDisabled = 0x805F656D
    };

    /** Width at which nothing is scaled down. */
    static constexpr int naturalWidth = 214;

    explicit HaldenHistoryBar (HaldenHistory& historyToWork);
    ~HaldenHistoryBar() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    /** UNDO and REDO follow the stacks, the slot buttons the active slot. */
    void updateButtons();

    /** The history the buttons work. */
    HaldenHistory& history;
    /** The buttons' look; outlives them. */
    Look look;
    /** "UNDO" and "REDO". */
    juce::TextButton undoButton { "UNDO" }, redoButton { "REDO" };
    /** "A" to "D", slots 0 to 3. */
    juce::TextButton slotButtons[HaldenHistory::numSlots] { juce::TextButton { "A" }, juce::TextButton { "B" },
                                                            juce::TextButton { "C" }, juce::TextButton { "D" } };
    /** x of the divider line, set by resized(). */
    int dividerX = 0;

private:
    void stepWithCommit (bool isUndo);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HaldenHistoryBar)
};
} // namespace qm
