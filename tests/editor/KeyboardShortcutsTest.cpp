// Undo and redo from the keyboard reach the processor's history.
#include "EditorTestSupport.h"
#include "editor/KaldraMasterEditor.h"
#include "engine/KaldraMasterProcessor.h"

using namespace kaldra;

namespace
{
// Sends key presses straight to the editor's handler, without a window or keyboard focus, and
// watches the output gain to see which state the history restored.
struct ShortcutFixture : ::testing::Test
{
    KaldraMasterProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> base { processor.createEditor() };
    // The cast to a reference throws if the processor creates some other editor, so the tests
    // never run on a wrong type.
    KaldraMasterEditor& editor = dynamic_cast<KaldraMasterEditor&> (*base);
    juce::RangedAudioParameter* gain = processor.parameters.getParameter ("output_gain");

    // Without its timer the editor does no periodic work, and state changes only through the calls
    // a test makes.
    ShortcutFixture() { editor.stopTimer(); }
    // The editor refers to the processor and has to be destroyed first.
    ~ShortcutFixture() override { base.reset(); }

    float gainDb() const { return gain->convertFrom0to1 (gain->getValue()); }
    void setGainDb (float db) { gain->setValueNotifyingHost (gain->convertTo0to1 (db)); }
    // Returns whether the editor consumed the key, which is separate from whether anything
    // changed.
    bool press (int key, int modifiers) { return editor.keyPressed (juce::KeyPress (key, juce::ModifierKeys (modifiers), 0)); }
};

constexpr int ctrl = juce::ModifierKeys::ctrlModifier, shift = juce::ModifierKeys::shiftModifier,
              alt = juce::ModifierKeys::altModifier;

TEST_F (ShortcutFixture, OnlyTheUndoAndRedoChordsAreConsumed)
{
    // Letter case does not matter, Ctrl is required and Alt always refuses the chord, even with
    // Shift held.
    const struct
    {
        int key, modifiers;
        bool consumed;
    } cases[] = {
        { 'z', ctrl, true },
        { 'Z', ctrl, true },
        { 'z', ctrl | shift, true },
        { 'y', ctrl, true },
        { 'Y', ctrl, true },
        { 'z', 0, false },
        { 'z', shift, false },
        { 'z', ctrl | alt, false },
        { 'z', ctrl | shift | alt, false },
        { 'y', ctrl | alt, false },
        { 'x', ctrl, false },
        { juce::KeyPress::spaceKey, ctrl, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (press (c.key, c.modifiers), c.consumed) << c.key << " " << c.modifiers;
}

TEST_F (ShortcutFixture, CtrlZCommitsAPendingChangeAndUndoesIt)
{
    ASSERT_NE (gain, nullptr);
    const float before = gainDb();
    setGainDb (4.0f); // a fresh change, not yet committed by the history's timer
    // The new value is not yet on the undo stack. The first Ctrl+Z must store it before stepping
    // back, or the redo below could not bring back 4 dB.
    ASSERT_TRUE (processor.history.shouldCommitBeforeStepping());

    EXPECT_TRUE (press ('z', ctrl));
    EXPECT_NEAR (gainDb(), before, 1.0e-3f);
    EXPECT_EQ (processor.history.redoStack.size(), 1u);
    EXPECT_TRUE (editor.historyBar.redoButton.isEnabled());

    // Ctrl+Shift+Z and Ctrl+Y must both redo, so the same change is undone twice and restored once
    // by each.
    EXPECT_TRUE (press ('z', ctrl | shift));
    EXPECT_NEAR (gainDb(), 4.0f, 1.0e-3f);
    EXPECT_TRUE (press ('z', ctrl));
    EXPECT_NEAR (gainDb(), before, 1.0e-3f);
    EXPECT_TRUE (press ('y', ctrl));
    EXPECT_NEAR (gainDb(), 4.0f, 1.0e-3f);
}

TEST_F (ShortcutFixture, CtrlZWithNothingToUndoChangesNothing)
{
    ASSERT_TRUE (processor.history.undoStack.empty());
    const auto state = processor.history.captureState();
    // The keys are consumed even with empty stacks; the captured state shows that nothing else
    // happened.
    EXPECT_TRUE (press ('z', ctrl));
    EXPECT_TRUE (press ('y', ctrl));
    EXPECT_EQ (processor.history.captureState(), state);
    EXPECT_FALSE (editor.historyBar.undoButton.isEnabled());
}
} // namespace
