/*
 * Drives an undo, redo and snapshot bar against a real history on a three-parameter processor,
 * with no window on screen. Edits go in as host gestures, and the history's timer is ticked by
 * hand to commit them. The bar is then refreshed through its own timer callback, an update call or
 * a click, and the tests read button states, bounds, parameter values and pixels. Processor,
 * history and bar are declared in that order, so the bar is destroyed before the objects it was
 * built on.
 */
#include "shared/HaldenHistoryBar.h"
#include "shared/TestProcessors.h"

#include <gtest/gtest.h>

using qm::HaldenHistory;
using qm::HaldenHistoryBar;
using testing_support::ThreeKnobs;

namespace
{
// Makes one undoable step. Ending the gesture only leaves the edit pending; the ticks below commit
// it without waiting for a real timer.
void commitEdit (HaldenHistory& h, juce::AudioProcessorParameter& p, float value)
{
    p.beginChangeGesture();
    p.setValueNotifyingHost (value);
    p.endChangeGesture();
    for (int i = 0; i < 3; ++i)
        h.timerCallback();
}

// triggerClick only posts a message, so the click handler runs inside the short dispatch loop. A
// disabled button ignores the message.
void click (juce::Button& b)
{
    b.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
}

// Compares channel by channel, alpha included, to absorb small rounding differences from blending.
bool near (juce::Colour got, juce::uint32 want, int tolerance = 3)
{
    const juce::Colour w (want);
    return std::abs (got.getRed() - w.getRed()) <= tolerance && std::abs (got.getGreen() - w.getGreen()) <= tolerance
        && std::abs (got.getBlue() - w.getBlue()) <= tolerance && std::abs (got.getAlpha() - w.getAlpha()) <= tolerance;
}
} // namespace

TEST (HaldenHistoryBar, LayoutAtSeveralWidths)
{
    struct Case
    {
        int width, height;
        // At width 107 UNDO is 46 / 2 = 23 wide, REDO starts at 3 + 23 + 2 = 28 and ends at 51,
        // and the divider gap of 2.5 rounds to 2, giving 53.
        int undoWidth, redoX, redoWidth, dividerX;
        // At width 300 the slots run from 108 to 297: 189 less three 2 px gaps leaves 183, so each
        // is 45 wide and they step by 47.
        int slotX[4];
        int slotWidth, buttonHeight;
    };
    // Worked by hand from the layout rules; 107 px is exactly half scale, where
    // the 2.5 px divider gap rounds to even.
    const Case cases[] = {
        { 214, 28, 46, 51, 46, 102, { 108, 134, 160, 186 }, 24, 22 },
        { 300, 28, 46, 51, 46, 102, { 108, 155, 202, 249 }, 45, 22 },
        { 107, 20, 23, 28, 23, 53, { 56, 68, 80, 92 }, 10, 14 },
        { 60, 28, 13, 18, 13, 32, { 34, 40, 46, 52 }, 4, 22 },
        { 10, 28, 2, 7, 0, 7, { 7, 7, 7, 7 }, 0, 22 },
        { 5, 4, 0, 3, 0, 3, { 3, 3, 3, 3 }, 0, 0 },
        { 0, 0, 0, 3, 0, 3, { 3, 3, 3, 3 }, 0, 0 },
    };

    ThreeKnobs p;
    HaldenHistory h (p);
    HaldenHistoryBar bar (h);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.width);
        bar.setSize (c.width, c.height);
        EXPECT_EQ (bar.undoButton.getBounds(), juce::Rectangle<int> (3, 3, c.undoWidth, c.buttonHeight));
        EXPECT_EQ (bar.redoButton.getBounds(), juce::Rectangle<int> (c.redoX, 3, c.redoWidth, c.buttonHeight));
        EXPECT_EQ (bar.dividerX, c.dividerX);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (bar.slotButtons[i].getBounds(), juce::Rectangle<int> (c.slotX[i], 3, c.slotWidth, c.buttonHeight)) << i;
    }
}

TEST (HaldenHistoryBar, EnableStatesFollowTheStacks)
{
    ThreeKnobs p;
    HaldenHistory h (p);
    HaldenHistoryBar bar (h);

    struct Expect
    {
        const char* when;
        bool undo, redo;
    };
    auto check = [&] (Expect e) {
        // The history was changed directly, not through the bar, so the buttons are stale until
        // this call.
        bar.timerCallback(); // the 200 ms poll picks up changes made elsewhere
        EXPECT_EQ (bar.undoButton.isEnabled(), e.undo) << e.when;
        EXPECT_EQ (bar.redoButton.isEnabled(), e.redo) << e.when;
    };

    check ({ "fresh", false, false });
    commitEdit (h, *p.a, 0.9f);
    check ({ "one step", true, false });
    commitEdit (h, *p.b, 0.1f);
    h.undo();
    check ({ "undone once of two", true, true });
    h.undo();
    check ({ "all undone", false, true });
    // One redo after two undos leaves a step on both stacks, so the reset has to empty both to
    // pass.
    h.redo();
    h.requestReset();
    check ({ "after a state load", false, false });
}

TEST (HaldenHistoryBar, ButtonsWorkTheHistory)
{
    ThreeKnobs p;
    HaldenHistory h (p);
    HaldenHistoryBar bar (h);

    commitEdit (h, *p.a, 0.9f);
    // Enables UNDO after the direct edit; otherwise the click would be ignored.
    bar.updateButtons();
    click (bar.undoButton);
    EXPECT_FLOAT_EQ (p.a->get(), 0.5f);
    EXPECT_FALSE (bar.undoButton.isEnabled()) << "its own clicks update at once";
    EXPECT_TRUE (bar.redoButton.isEnabled());

    click (bar.redoButton);
    EXPECT_FLOAT_EQ (p.a->get(), 0.9f);
    EXPECT_TRUE (bar.undoButton.isEnabled());
    EXPECT_FALSE (bar.redoButton.isEnabled());

    click (bar.slotButtons[2]);
    EXPECT_EQ (h.currentSlot, 2);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (bar.slotButtons[i].getToggleState(), i == 2) << i;
}

TEST (HaldenHistoryBar, RedoRightAfterAnEditCommitsTheEditInstead)
{
    ThreeKnobs p;
    HaldenHistory h (p);
    HaldenHistoryBar bar (h);

    commitEdit (h, *p.a, 0.9f);
    h.undo();
    // Without a step to redo, the checks below would hold trivially.
    ASSERT_FALSE (h.redoStack.empty());

    p.b->beginChangeGesture();
    p.b->setValueNotifyingHost (0.2f);
    p.b->endChangeGesture();
    ASSERT_TRUE (h.pending);

    // Calling onClick directly bypasses the enabled state, which is stale here, and runs no
    // message loop in which a timer could commit the pending edit first.
    bar.redoButton.onClick();
    EXPECT_FLOAT_EQ (p.a->get(), 0.5f) << "nothing is redone";
    EXPECT_FLOAT_EQ (p.b->get(), 0.2f);
    EXPECT_TRUE (h.redoStack.empty());
    EXPECT_FALSE (bar.redoButton.isEnabled());
    EXPECT_TRUE (bar.undoButton.isEnabled());
}

// The undo takes back the committed step on a, from 0.9 to 0.5, while the gesture on b is still
// open.
TEST (HaldenHistoryBar, UndoDuringADragLeavesTheDragUncommitted)
{
    ThreeKnobs p;
    HaldenHistory h (p);
    HaldenHistoryBar bar (h);
    commitEdit (h, *p.a, 0.9f);

    p.b->beginChangeGesture();
    p.b->setValueNotifyingHost (0.2f);
    bar.undoButton.onClick();
    EXPECT_FLOAT_EQ (p.a->get(), 0.5f);
    // Gestures must be paired: JUCE debug builds assert if a parameter is destroyed with one open.
    p.b->endChangeGesture();
}

TEST (HaldenHistoryBar, TextsAndTooltips)
{
    ThreeKnobs p;
    HaldenHistory h (p);
    HaldenHistoryBar bar (h);

    EXPECT_EQ (bar.undoButton.getButtonText(), "UNDO");
    EXPECT_EQ (bar.redoButton.getButtonText(), "REDO");
    EXPECT_EQ (bar.undoButton.getTooltip(), "Undo the last change (Cmd/Ctrl+Z)");
    EXPECT_EQ (bar.redoButton.getTooltip(), "Redo (Cmd/Ctrl+Shift+Z)");
    const char* names[] = { "A", "B", "C", "D" };
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (bar.slotButtons[i].getButtonText(), names[i]);
        EXPECT_EQ (bar.slotButtons[i].getTooltip(),
                   "Snapshot: switch to compare. One you have not used yet starts as a copy of what you hear now.");
    }
}

TEST (HaldenHistoryBar, PressedColourIsTheHighlightFadedTowardsWhite)
{
    const juce::Colour hi ((juce::uint32) HaldenHistoryBar::buttonHighlighted);
    // Scales the distance to white by just under 5/6 and truncates: 195 gives 205.000002, hence
    // 205, and 255 stays 255.
    auto fade = [] (juce::uint8 c) { return (juce::uint8) (255.0 - (255.0 - c) * 0.8333333); };
    const juce::Colour expected (fade (hi.getRed()), fade (hi.getGreen()), fade (hi.getBlue()));
    EXPECT_EQ (expected.getARGB(), (juce::uint32) HaldenHistoryBar::buttonPressed);
}

TEST (HaldenHistoryBar, PaintsHeadless)
{
    ThreeKnobs p;
    HaldenHistory h (p);
    HaldenHistoryBar bar (h);
    bar.setSize (214, 28);

    // Cleared to transparent, so the corner check at the end sees only what the bar painted.
    juce::Image image (juce::Image::ARGB, 214, 28, true);
    {
        // The inner scope destroys the graphics context, finishing any buffered drawing, before
        // pixels are read.
        juce::Graphics g (image);
        bar.paintEntireComponent (g, false);
    }

    struct Probe
    {
        const char* what;
        int x, y;
        juce::uint32 colour;
    };
    // Points follow the layout for width 214: slots A and B start at 108 and 134, so x = 112 and
    // 138 lie 4 px inside, and y = 5 stays near the top edge, away from the centred text.
    const Probe probes[] = {
        { "divider", 102, 14, HaldenHistoryBar::divider },
        { "background between divider and slots", 105, 14, HaldenHistoryBar::background },
        { "active slot A", 112, 5, HaldenHistoryBar::buttonOn },
        { "slot B", 138, 5, HaldenHistoryBar::buttonNormal },
        { "UNDO button edge", 7, 5, HaldenHistoryBar::buttonNormal },
    };
    for (const auto& pr : probes)
        EXPECT_TRUE (near (image.getPixelAt (pr.x, pr.y), pr.colour))
            << pr.what << ": " << image.getPixelAt (pr.x, pr.y).toDisplayString (true);

    EXPECT_LT (image.getPixelAt (0, 0).getAlpha(), 0x80) << "corners are rounded";
}
