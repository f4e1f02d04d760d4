// Undo and redo from the keyboard, the same as the history bar's buttons.
#include "editor/KaldraMasterEditor.h"

#include "engine/KaldraMasterProcessor.h"

namespace kaldra
{
bool KaldraMasterEditor::keyPressed (const juce::KeyPress& key)
{
    // Key codes for letters can arrive in either case, so both are folded to lower case before the
    // comparison with 'z' and 'y'.
    const int code = (int) juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) key.getKeyCode());
    // Drops mouse-button flags, so the exact comparisons below see modifier keys only; Ctrl+Alt+Z,
    // for example, matches neither shortcut.
    const int modifiers = key.getModifiers().getRawFlags() & juce::ModifierKeys::allKeyboardModifiers;
    constexpr int ctrl = juce::ModifierKeys::ctrlModifier;
    constexpr int ctrlShift = juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier;

    const bool undo = code == 'z' && modifiers == ctrl;
    const bool redo = (code == 'z' && modifiers == ctrlShift) || (code == 'y' && modifiers == ctrl);
    if (! undo && ! redo)
        return false;

    auto& history = processor.history;
    // This must come before the step, because an uncommitted change has to be in the history
    // first.
    if (history.shouldCommitBeforeStepping())
        history.commitIfChanged();
    if (undo)
        history.undo();
    else
        history.redo();

    historyBar.updateButtons();
    return true;
}
} // namespace kaldra
