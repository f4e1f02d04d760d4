// The header row's preset box, target box and assistant buttons.
#include "editor/KaldraMasterEditor.h"

#include "assistant/GenreTargets.h"
#include "engine/KaldraMasterProcessor.h"
#include "engine/Presets.h"

namespace kaldra
{
namespace
{
    // Section headings of the preset box, in the order they are listed; groups match them exactly.
    const char* const presetSections[] = { "Where it plays", "Genre", "Techno targets", "Fixes" };

    bool isBusy (int state) noexcept { return state != AssistantState::idle && state != AssistantState::done; }
} // namespace

void KaldraMasterEditor::fillPresetBox()
{
    presetBox.clear (juce::dontSendNotification);
    const auto& presets = getPresets();
    const int count = (int) presets.size();

    if (count > 0 && presets[0].name.isNotEmpty())
        presetBox.addItem (presets[0].name, 1);

    for (const char* heading : presetSections)
    {
        presetBox.addSectionHeading (juce::String (heading).toUpperCase());
        for (int i = 1; i < count; ++i)
        {
            const auto& preset = presets[(size_t) i];
            if (preset.group == heading && preset.name.isNotEmpty())
                presetBox.addItem (preset.name, i + 1);
        }
    }

    presetBox.setSelectedId (processor.getCurrentProgram() + 1, juce::dontSendNotification);
}

void KaldraMasterEditor::presetChosen()
{
    const int id = presetBox.getSelectedId();
    // Re-choosing the current preset must not reset what the user has changed since.
    if (id < 1 || id == processor.getCurrentProgram() + 1)
        return;
    processor.chooseProgram (id - 1);
}

void KaldraMasterEditor::updateTargetBox (bool keepSelection)
{
    const int previousId = targetBox.getSelectedId();
    const bool captured = processor.assistant.hasCapturedReference;

    targetBox.clear (juce::dontSendNotification);
    for (int i = 0; i <= capturedReferenceTargetIndex; ++i)
    {
        const auto label = processor.getTargetLabel (i);
        if (label.isEmpty())
            continue;
        targetBox.addItem (label, i + 1);
        targetBox.setItemEnabled (i + 1, i < capturedReferenceTargetIndex || captured);
    }

    const int id = keepSelection && previousId > 0 ? previousId : processor.assistant.assistantTarget + 1;
    targetBox.setSelectedId (id, juce::dontSendNotification);
    shownCapturedReference = captured;
    shownCapturedReferenceLufs = processor.assistant.capturedReferenceLufs;
}

void KaldraMasterEditor::targetChosen()
{
    const int state = processor.assistant.assistantState;
    if (! isBusy (state))
        statusLabel.setText (processor.getTargetDescription (juce::jmax (targetBox.getSelectedId() - 1, 0)),
                             juce::dontSendNotification);

    // The balance page's averaging starts over for the new target.
    auto& display = balancePage->display;
    std::fill (std::begin (display.octavePower), std::end (display.octavePower), 0.0);
    display.hasData = false;
}

void KaldraMasterEditor::listenClicked()
{
    if (isBusy (processor.assistant.assistantState))
        processor.cancelAssistant();
    else
        processor.startListening (targetBox.getSelectedId() - 1);

    // The status line shows the processor's answer at once: the cancel text, or why no job started;
    // in the idle state the timer would never show either.
    statusLabel.setText (processor.assistant.statusText, juce::dontSendNotification);
}

void KaldraMasterEditor::captureClicked()
{
    if (isBusy (processor.assistant.assistantState))
        processor.cancelAssistant();
    else
        processor.startReferenceCapture();

    statusLabel.setText (processor.assistant.statusText, juce::dontSendNotification);
}

void KaldraMasterEditor::updateAssistantControls()
{
    const int s = processor.assistant.assistantState;
    const bool busy = isBusy (s);

    progress = (double) processor.assistant.assistantProgress;

    const bool listening = s == AssistantState::listening || s == AssistantState::fineTuningLoudness;
    const bool capturing = s == AssistantState::capturingReference;
    listenButton.setButtonText (listening ? "Cancel" : "Listen");
    listenButton.setEnabled (! capturing && s != AssistantState::learningTrack);
    captureButton.setButtonText (capturing ? "Cancel" : "Capture Ref");
    captureButton.setEnabled (! busy || capturing);
    targetBox.setEnabled (! busy);

    const bool captured = processor.assistant.hasCapturedReference;
    if (captured != shownCapturedReference)
        updateTargetBox (false);
    else if (captured && processor.assistant.capturedReferenceLufs != shownCapturedReferenceLufs)
        updateTargetBox (true); // a newer capture or reference file: its item shows the new loudness

    // A finished capture makes the captured reference the target, so the next Listen masters towards it.
    if (s == AssistantState::done && lastAssistantState == AssistantState::capturingReference)
        targetBox.setSelectedId (processor.assistant.assistantTarget + 1, juce::dontSendNotification);

    const auto& status = processor.assistant.statusText;
    if (s != AssistantState::idle)
    {
        if (status != statusLabel.getText() && (busy || s != lastAssistantState))
            statusLabel.setText (status, juce::dontSendNotification);
    }
    else if (isBusy (lastAssistantState) && status != statusLabel.getText())
    {
        // A job cancelled from elsewhere (the Match page) ends on the processor's cancel text.
        statusLabel.setText (status, juce::dontSendNotification);
    }

    lastAssistantState = s;
}
} // namespace kaldra
