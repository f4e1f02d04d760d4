/*
 * Draws the undo, redo and slot strip and passes its clicks to a HaldenHistory that it only refers
 * to. A click changes the history first, then updateButtons() reads the stacks and the current
 * slot back into the buttons, so the history stays the one source of truth. The timer repeats that
 * read to pick up changes made elsewhere. resized() shares out the width from left to right and
 * leaves the divider's position for paint().
 */
#include "shared/HaldenHistoryBar.h"

#include <cmath>

namespace qm
{
namespace
{
    // Nearest integer, halves to even (the default floating-point rounding mode).
    int roundHalfEven (float x) { return (int) std::nearbyint (x); }
} // namespace

//==============================================================================
void HaldenHistoryBar::Look::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                                   bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const auto w = (float) button.getWidth();
    const auto h = (float) button.getHeight();
    const juce::Rectangle<float> area (0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f));

    juce::uint32 colour = buttonNormal;
    // The toggle state is tested first, so the active slot keeps its colour while hovered or
    // pressed.
    if (button.getToggleState())
        colour = buttonOn;
    else if (shouldDrawButtonAsDown)
        colour = buttonPressed;
    else if (shouldDrawButtonAsHighlighted)
        colour = buttonHighlighted;

    g.setColour (juce::Colour (colour));
    g.fillRoundedRectangle (area, 4.0f);
}

void HaldenHistoryBar::Look::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    juce::uint32 colour = textNormal;
    if (button.getToggleState())
        colour = textOn;
    else if (! button.isEnabled())
        colour = textDisabled;

    g.setFont (juce::Font (11.0f, juce::Font::bold));
    g.setColour (juce::Colour (colour));
    g.drawText (button.getButtonText(), 0, 0, button.getWidth(), button.getHeight(),
                juce::Justification::centred, true);
}

//==============================================================================
HaldenHistoryBar::HaldenHistoryBar (HaldenHistory& historyToWork)
    : history (historyToWork)
{
    undoButton.setTooltip ("Undo the last change (Cmd/Ctrl+Z)");
    redoButton.setTooltip ("Redo (Cmd/Ctrl+Shift+Z)");
    undoButton.onClick = [this] { stepWithCommit (true); };
    redoButton.onClick = [this] { stepWithCommit (false); };

    for (auto* b : { &undoButton, &redoButton })
    {
        b->setLookAndFeel (&look);
        addAndMakeVisible (*b);
    }

    for (int i = 0; i < HaldenHistory::numSlots; ++i)
    {
        auto& b = slotButtons[i];
        b.setTooltip ("Snapshot: switch to compare. One you have not used yet starts as a copy of what you hear now.");
        // i is captured by value because the loop variable is gone by the time a click arrives.
        b.onClick = [this, i] {
            history.selectSlot (i);
            updateButtons();
        };
        b.setLookAndFeel (&look);
        addAndMakeVisible (b);
    }

    updateButtons();
    startTimer (200);
}

HaldenHistoryBar::~HaldenHistoryBar()
{
    // Stopped first, so no tick can reach the buttons while they are being taken down.
    stopTimer();
    undoButton.setLookAndFeel (nullptr);
    redoButton.setLookAndFeel (nullptr);

    for (auto& b : slotButtons)
        b.setLookAndFeel (nullptr);
}

void HaldenHistoryBar::stepWithCommit (bool isUndo)
{
    // Has to come before the step, so a change still pending is offered to the history before
    // undo() or redo() moves through it.
    if (history.shouldCommitBeforeStepping())
        history.commitIfChanged();

    if (isUndo)
        history.undo();
    else
        history.redo();

    updateButtons();
}

void HaldenHistoryBar::updateButtons()
{
    undoButton.setEnabled (! history.undoStack.empty());
    redoButton.setEnabled (! history.redoStack.empty());

    // With a notification, JUCE would treat the state change as a click, so a mere refresh could
    // run onClick and select a slot.
    for (int i = 0; i < HaldenHistory::numSlots; ++i)
        slotButtons[i].setToggleState (i == history.currentSlot, juce::dontSendNotification);
}

void HaldenHistoryBar::timerCallback()
{
    updateButtons();
}

//==============================================================================
void HaldenHistoryBar::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour ((juce::uint32) background));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 6.0f);

    g.setColour (juce::Colour ((juce::uint32) divider));
    g.fillRect (dividerX, 5, 1, getHeight() - 10);
}

void HaldenHistoryBar::resized()
{
    // Capped at 1, so width beyond naturalWidth goes to the slot buttons. Each part below takes at
    // most what is left, which keeps widths from going negative in a narrow bar. At width 107, s
    // is 0.5: 101 px lie inside the margins, UNDO and REDO get 23 each, and 5.0f * s = 2.5 rounds
    // to 2, so dividerX is 53.
    const float s = juce::jmin ((float) getWidth() / (float) naturalWidth, 1.0f);
    int c = juce::jmax (getWidth() - 6, 0);
    const int bh = juce::jmax (getHeight() - 6, 0);

    const int u = juce::jmin (c, roundHalfEven (46.0f * s));
    undoButton.setBounds (3, 3, u, bh);

    const int g1 = juce::jmin (c - u, 2);
    c = c - u - g1;
    const int r = juce::jmin (c, roundHalfEven (46.0f * s));
    redoButton.setBounds (u + g1 + 3, 3, r, bh);

    const int f = juce::jmin (c - r, roundHalfEven (5.0f * s));
    dividerX = u + g1 + r + f + 3;

    int rest = c - r - f;
    const int h = juce::jmin (rest, roundHalfEven (6.0f * s));
    int x = u + g1 + r + f + h + 3;
    rest -= h;

    // A few pixels short of the slot gaps would give a negative width.
    const int w = juce::jmax ((rest - 6) / 4, 0);

    // At width 214, w is (103 - 6) / 4 = 24 and the slots start at x 108, 134, 160 and 186, which
    // leaves one pixel over before the right margin.
    for (auto& b : slotButtons)
    {
        const int bw = juce::jmin (rest, w);
        b.setBounds (x, 3, bw, bh);
        const int gap = juce::jmin (rest - bw, 2);
        x += bw + gap;
        rest -= bw + gap;
    }
}
} // namespace qm
