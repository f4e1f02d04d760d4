// The listen row's reference button and its dialogs, the streaming box and the "Why?" box.
#include "editor/KaldraMasterEditor.h"

#include "editor/EditorTexts.h"
#include "engine/KaldraMasterProcessor.h"
#include "engine/Listening.h"

namespace kaldra
{
// Installs the default dialog functions unconditionally, so a replacement for one of them has to
// be assigned after this method has run or it is overwritten. The click handlers look the
// functions up at click time, so a later replacement takes effect at once.
void KaldraMasterEditor::setUpListeningControls()
{
    launchFileChooser = [] (juce::FileChooser& chooser, std::function<void (const juce::File&)> done) {
        // launchAsync returns immediately and the chooser is only borrowed here, so it must stay
        // alive until the answer arrives; referenceChooser keeps it.
        chooser.launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                             [done = std::move (done)] (const juce::FileChooser& fc) { done (fc.getResult()); });
    };
    showMessageBox = [this] (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message) {
        juce::AlertWindow::showMessageBoxAsync (icon, title, message, "OK", this);
    };
    showPopupMenu = [this] (juce::PopupMenu menu, std::function<void (int)> done) {
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&referenceButton), std::move (done));
    };

    referenceButton.onClick = [this] { referenceButtonClicked(); };
    whyButton.onClick = [this] { showAssistantReport(); };

    // The services go in before the saved choice is selected, or only "off" could be found.
    const auto& services = getStreamingServices();
    // Ids start at 2 because 0 means "nothing selected" in a combo box and 1 is left for "off".
    // The third service (i = 2) gets id 4 and is stored as 3; "off" and an empty selection both
    // store 0.
    for (int i = 0; i < (int) services.size(); ++i)
        streamingBox.addItem ("Hear on " + juce::String (services[(size_t) i].name), i + 2);
    streamingBox.onChange = [this] { processor.listening.streamingService.store (juce::jmax (streamingBox.getSelectedId() - 1, 0)); };
}

void KaldraMasterEditor::referenceButtonClicked()
{
    if (! processor.referenceTrack.hasReferenceTrack.load())
    {
        chooseReferenceFile();
        return;
    }

    juce::PopupMenu menu;
    menu.addItem (1, "Load another track...");
    menu.addItem (2, "Remove the reference track");
    // The menu can outlive the editor (a host closing the window while it is open).
    showPopupMenu (menu, [safe = juce::Component::SafePointer<KaldraMasterEditor> (this)] (int result) {
        if (safe != nullptr)
            safe->referenceMenuChosen (result);
    });
}

// Result 0, a menu dismissed without a choice, matches neither branch and leaves the track loaded.
void KaldraMasterEditor::referenceMenuChosen (int result)
{
    if (result == 1)
        chooseReferenceFile();
    else if (result == 2)
        processor.clearReferenceTrack();
}

void KaldraMasterEditor::chooseReferenceFile()
{
    referenceChooser = std::make_unique<juce::FileChooser> ("Choose a finished track to compare with", juce::File(),
                                                            "*.wav;*.aif;*.aiff;*.flac;*.mp3;*.m4a;*.ogg", true);
    launchFileChooser (*referenceChooser, [safe = juce::Component::SafePointer<KaldraMasterEditor> (this)] (const juce::File& file) {
        if (safe != nullptr)
            safe->referenceFileChosen (file);
    });
}

void KaldraMasterEditor::referenceFileChosen (const juce::File& file)
{
    // Runs inside the chooser's own callback: nothing here may replace referenceChooser.
    if (file == juce::File())
        return;
    // The file decodes off this thread; the watch shows the outcome once the load is committed.
    const auto refusal = processor.loadReferenceFile (file.getFullPathName());
    // An empty text only says that the load was accepted; its result comes later through the
    // watch.
    if (refusal.isNotEmpty())
        referenceLoadFinished (refusal);
    else
        watchReferenceLoad();
}

void KaldraMasterEditor::watchReferenceLoad()
{
    // The tick must be set before the timer starts, since timerCallback calls it unchecked. The
    // captured pointer stays valid because the watch is a member of the editor and its timer stops
    // when it is destroyed.
    referenceLoadWatch.tick = [this] {
        juce::String outcome;
        // The result is asked for first: a finished load is reported with its outcome, empty for
        // success, and polling ends. Without a result, a load still running keeps the timer going.
        if (processor.takeReferenceLoadResult (outcome))
            referenceLoadFinished (outcome);
        else if (processor.isReferenceLoading())
            return;
        referenceLoadWatch.stopTimer(); // committed, or cleared before it finished
    };
    referenceLoadWatch.startTimer (20);
}

void KaldraMasterEditor::referenceLoadFinished (const juce::String& refusal)
{
    if (refusal.isNotEmpty())
    {
        showMessageBox (juce::MessageBoxIconType::WarningIcon, "Reference track", refusal);
        return;
    }

    juce::String name;
    float lufs = 0.0f;
    {
        // Name and loudness are copied under the lock, which is released before the label is
        // updated, so it is held only briefly.
        const juce::ScopedLock lock (processor.extraStateLock);
        name = processor.referenceTrack.referenceName;
        lufs = processor.assistant.capturedReferenceLufs;
    }
    statusLabel.setText (EditorTexts::referenceLoadedText (name, lufs), juce::dontSendNotification);
}

void KaldraMasterEditor::showAssistantReport()
{
    const juce::StringArray lines (processor.assistant.assistantReport);
    showMessageBox (juce::MessageBoxIconType::InfoIcon, "What the assistant did", EditorTexts::assistantReportMessage (lines));
}
} // namespace kaldra
