// Preset box, target box, the Listen and Capture Ref buttons and the status line.
#include "EditorTestSupport.h"
#include "assistant/GenreTargets.h"
#include "editor/KaldraMasterEditor.h"
#include "engine/KaldraMasterProcessor.h"
#include "engine/Presets.h"

using namespace kaldra;

namespace
{
// Drives the assistant controls of a real editor without audio, by writing the processor's
// assistant fields and then running the editor's timer callback by hand. With the editor's own
// timer stopped, a change reaches the controls at a known tick, so the tests can tell what happens
// at once on a click from what waits for the next refresh. Several behaviours hang on the editor
// seeing one state and then another, which is why the tests tick between two writes of
// assistantState. Target box ids are the target index plus one, and id 11 is the captured
// reference.
struct AssistantFixture : ::testing::Test
{
    KaldraMasterProcessor processor;
    // Members are built in the order they are declared: the processor first, then its editor, then
    // the reference into it. The reference cast throws if createEditor returns another type.
    std::unique_ptr<juce::AudioProcessorEditor> base { processor.createEditor() };
    KaldraMasterEditor& editor = dynamic_cast<KaldraMasterEditor&> (*base);

    // From here on nothing refreshes behind a test's back, even when it runs the message loop.
    AssistantFixture() { editor.stopTimer(); }
    // The editor refers to the processor, so it is destroyed while the processor is still alive.
    ~AssistantFixture() override
    {
        processor.cancelAssistant(); // stops the processor's job timer
        base.reset();
    }

    void tick() { editor.timerCallback(); }

    // What a finished capture leaves behind (the job itself needs live audio).
    void finishCapture (float lufs)
    {
        // The editor must see the capture running before it sees it done, since the step between
        // the two ticks is what selects the captured item. Without this tick a second capture from
        // an already finished state would show no change.
        processor.assistant.assistantState = AssistantState::capturingReference;
        tick();
        processor.assistant.hasCapturedReference = true;
        processor.assistant.capturedReferenceLufs = lufs;
        processor.assistant.assistantTarget = capturedReferenceTargetIndex;
        processor.assistant.assistantProgress = 1.0f;
        processor.assistant.assistantState = AssistantState::done;
        processor.assistant.statusText = "Reference captured (" + juce::String (lufs, 1) + " LUFS). Now play YOUR track and press Listen to match it.";
        tick();
    }

    // getItemText takes a position and not an id, hence the conversion.
    juce::String capturedItemText() { return editor.targetBox.getItemText (editor.targetBox.indexOfItemId (11)); }
};

// What the three controls must show in one assistant state.
struct StateRow
{
    int state;
    const char* listenText;
    bool listenEnabled;
    const char* captureText;
    bool captureEnabled, targetBoxEnabled;
};

// A running capture turns its own button into Cancel, and listening or fine tuning does the same
// to Listen. Learning belongs to neither button, so it disables both. The target box is open in
// the idle and done states.
TEST_F (AssistantFixture, ButtonsFollowTheAssistantState)
{
    const StateRow rows[] = {
        { AssistantState::idle, "Listen", true, "Capture Ref", true, true },
        { AssistantState::capturingReference, "Listen", false, "Cancel", true, false },
        { AssistantState::listening, "Cancel", true, "Capture Ref", false, false },
        { AssistantState::fineTuningLoudness, "Cancel", true, "Capture Ref", false, false },
        { AssistantState::learningTrack, "Listen", false, "Capture Ref", false, false },
        { AssistantState::done, "Listen", true, "Capture Ref", true, true },
    };
    // Every row from every other, so no state leaves anything behind for the next.
    for (const auto& from : rows)
        for (const auto& row : rows)
        {
            // The first state is applied with a tick of its own, so the second one is reached by a
            // real transition. Six by six rows give 36 pairs, including each state followed by
            // itself.
            processor.assistant.assistantState = from.state;
            tick();
            processor.assistant.assistantState = row.state;
            tick();
            EXPECT_EQ (editor.listenButton.getButtonText(), juce::String (row.listenText)) << from.state << "->" << row.state;
            EXPECT_EQ (editor.listenButton.isEnabled(), row.listenEnabled) << from.state << "->" << row.state;
            EXPECT_EQ (editor.captureButton.getButtonText(), juce::String (row.captureText)) << from.state << "->" << row.state;
            EXPECT_EQ (editor.captureButton.isEnabled(), row.captureEnabled) << from.state << "->" << row.state;
            EXPECT_EQ (editor.targetBox.isEnabled(), row.targetBoxEnabled) << from.state << "->" << row.state;
        }
}

TEST_F (AssistantFixture, StatusLineFollowsJobsButNotTheIdleProcessor)
{
    // Read before anything changes, as the label must still show this text after the idle tick.
    const auto opening = processor.getTargetDescription (processor.assistant.assistantTarget);
    EXPECT_EQ (editor.statusLabel.getText(), opening);

    processor.assistant.statusText = "changed while idle";
    tick();
    EXPECT_EQ (editor.statusLabel.getText(), opening);

    // While a job runs the label follows statusText on each tick, so a second text within the same
    // state has to arrive too.
    processor.assistant.assistantState = AssistantState::learningTrack;
    processor.assistant.statusText = "Waiting for audio... start playback.";
    tick();
    EXPECT_EQ (editor.statusLabel.getText(), processor.assistant.statusText);
    processor.assistant.statusText = "Learning your track... keep its loudest part playing.";
    tick();
    EXPECT_EQ (editor.statusLabel.getText(), processor.assistant.statusText);

    // Done: shown once, on the tick the state changes; later texts wait for the next job.
    processor.assistant.assistantState = AssistantState::done;
    processor.assistant.statusText = "Your track is learned.";
    tick();
    EXPECT_EQ (editor.statusLabel.getText(), "Your track is learned.");
    processor.assistant.statusText = "later";
    tick();
    EXPECT_EQ (editor.statusLabel.getText(), "Your track is learned.");
}

TEST_F (AssistantFixture, ListenStartsTowardsTheChosenTargetAndCancelsWithTheCancelText)
{
    // Sent without notification, so the box's own handler does not run and the click has to read
    // the selection itself: id 4 becomes target 3.
    editor.targetBox.setSelectedId (4, juce::dontSendNotification);
    editor.listenButton.onClick();
    EXPECT_EQ (processor.assistant.assistantState, AssistantState::listening);
    EXPECT_EQ (processor.assistant.assistantTarget, 3);
    EXPECT_TRUE (processor.assistant.isTimerRunning());
    tick();
    EXPECT_EQ (editor.listenButton.getButtonText(), "Cancel");
    EXPECT_EQ (editor.statusLabel.getText(), processor.assistant.statusText);

    // The same button now cancels. The label is checked before and after the next tick, because
    // the refresh that notices the idle state must not replace the text.
    editor.listenButton.onClick();
    EXPECT_EQ (processor.assistant.assistantState, AssistantState::idle);
    EXPECT_FALSE (processor.assistant.isTimerRunning());
    EXPECT_EQ (editor.statusLabel.getText(), "Assistant cancelled.");
    tick();
    EXPECT_EQ (editor.statusLabel.getText(), "Assistant cancelled.");
    EXPECT_EQ (editor.listenButton.getButtonText(), "Listen");

    // Nothing selected in the box: listening towards target 0.
    editor.targetBox.setSelectedId (0, juce::dontSendNotification);
    editor.listenButton.onClick();
    EXPECT_EQ (processor.assistant.assistantState, AssistantState::listening);
    EXPECT_EQ (processor.assistant.assistantTarget, 0);
}

TEST_F (AssistantFixture, CaptureStartsAndCancelsAndAJobCancelledElsewhereShowsTheCancelText)
{
    editor.captureButton.onClick();
    EXPECT_EQ (processor.assistant.assistantState, AssistantState::capturingReference);
    tick();
    EXPECT_EQ (editor.captureButton.getButtonText(), "Cancel");
    editor.captureButton.onClick();
    EXPECT_EQ (processor.assistant.assistantState, AssistantState::idle);
    EXPECT_EQ (editor.statusLabel.getText(), "Assistant cancelled.");

    // A learning pass started and cancelled by the Match page, not by these buttons.
    processor.startLearning();
    // This tick lets the editor see the job running. Without it the cancel below would leave no
    // transition to notice.
    tick();
    processor.cancelAssistant();
    // Overwrites the label, so the expected text can come from nothing but the tick that follows.
    editor.statusLabel.setText ("something older", juce::dontSendNotification);
    tick();
    EXPECT_EQ (editor.statusLabel.getText(), "Assistant cancelled.");
}

TEST_F (AssistantFixture, ListeningTowardsAMissingReferenceSaysWhy)
{
    ASSERT_FALSE (processor.assistant.hasCapturedReference);
    // The item is still disabled for the user at this point, but code can select it, which reaches
    // the refusal in the click handler.
    editor.targetBox.setSelectedId (11, juce::dontSendNotification);
    editor.listenButton.onClick();
    EXPECT_EQ (processor.assistant.assistantState, AssistantState::idle);
    EXPECT_EQ (editor.statusLabel.getText(), "No reference captured yet: play a reference track and press Capture Ref first.");
}

TEST_F (AssistantFixture, CapturedReferenceItemIsEnabledByTheFirstCapture)
{
    // Ten targets and the captured reference.
    ASSERT_EQ (editor.targetBox.getNumItems(), 11);
    for (int id = 1; id <= 10; ++id)
    {
        // Position, target index and id run in step: id 1 sits at position 0 and shows the label
        // of target 0.
        EXPECT_EQ (editor.targetBox.getItemText (id - 1), processor.getTargetLabel (id - 1));
        EXPECT_TRUE (editor.targetBox.isItemEnabled (id)) << id;
    }
    EXPECT_FALSE (editor.targetBox.isItemEnabled (11));
    EXPECT_EQ (editor.targetBox.getSelectedId(), processor.assistant.assistantTarget + 1);

    finishCapture (-7.5f);
    EXPECT_TRUE (editor.targetBox.isItemEnabled (11));
    EXPECT_EQ (editor.targetBox.getSelectedId(), 11);
    EXPECT_TRUE (capturedItemText().contains ("-7.5"));
    EXPECT_EQ (editor.statusLabel.getText(), processor.assistant.statusText);
}

TEST_F (AssistantFixture, ANewCaptureBecomesTheTargetWithItsOwnLoudness)
{
    finishCapture (-7.5f);

    // The user picks a genre target, then captures another reference.
    editor.targetBox.setSelectedId (3, juce::sendNotificationSync);
    finishCapture (-6.0f);
    EXPECT_EQ (editor.targetBox.getSelectedId(), 11);
    EXPECT_TRUE (capturedItemText().contains ("-6.0"));
    // The item's text is replaced, so the old loudness must be gone.
    EXPECT_FALSE (capturedItemText().contains ("-7.5"));

    editor.listenButton.onClick();
    EXPECT_EQ (processor.assistant.assistantTarget, capturedReferenceTargetIndex);
    EXPECT_EQ (processor.assistant.assistantState, AssistantState::listening);

    // A capture that happens to measure the same loudness still becomes the target.
    processor.cancelAssistant();
    tick();
    editor.targetBox.setSelectedId (2, juce::sendNotificationSync);
    // With -6.0 both times, comparing loudness values would miss this capture; it is the change of
    // state that counts.
    finishCapture (-6.0f);
    EXPECT_EQ (editor.targetBox.getSelectedId(), 11);
}

TEST_F (AssistantFixture, ALoadedReferenceRefreshesItsItemButKeepsTheChoice)
{
    finishCapture (-7.5f);
    editor.targetBox.setSelectedId (5, juce::sendNotificationSync);
    // No state changes here, in contrast to finishCapture. That refreshes the item's text and
    // leaves the selection at id 5.
    processor.assistant.capturedReferenceLufs = -11.0f; // a reference file loaded while idle
    tick();
    EXPECT_TRUE (capturedItemText().contains ("-11.0"));
    EXPECT_EQ (editor.targetBox.getSelectedId(), 5);
}

TEST_F (AssistantFixture, ChoosingATargetShowsItsDescriptionOnlyWhileNoJobRuns)
{
    auto& display = editor.balancePage->display;
    // Stale balance data is planted to show that a new target clears it, with or without a running
    // job.
    display.hasData = true;
    display.octavePower[4] = 0.5;

    editor.targetBox.setSelectedId (7, juce::sendNotificationSync);
    EXPECT_EQ (editor.statusLabel.getText(), processor.getTargetDescription (6));
    EXPECT_FALSE (display.hasData);
    EXPECT_EQ (display.octavePower[4], 0.0);
    EXPECT_EQ (processor.assistant.assistantTarget, 0); // changes only when Listen is pressed

    processor.assistant.assistantState = AssistantState::listening;
    editor.statusLabel.setText ("busy", juce::dontSendNotification);
    display.hasData = true;
    editor.targetBox.setSelectedId (2, juce::sendNotificationSync);
    // During a job the label belongs to the job, so the description is held back while the display
    // is still cleared.
    EXPECT_EQ (editor.statusLabel.getText(), "busy");
    EXPECT_FALSE (display.hasData);

    // Done counts as no job, so the description shows again: id 9 gives target 8.
    processor.assistant.assistantState = AssistantState::done;
    editor.targetBox.setSelectedId (9, juce::sendNotificationSync);
    EXPECT_EQ (editor.statusLabel.getText(), processor.getTargetDescription (8));
}

TEST_F (AssistantFixture, WhyButtonIsNotShownForACaptureAfterAnEarlierRun)
{
    // A listening run ended with its report.
    processor.assistant.assistantReport = juce::StringArray ("Bass (60-125 Hz): raised 1.0 dB.");
    processor.assistant.assistantState = AssistantState::done;
    tick();
    EXPECT_TRUE (editor.whyButton.isVisible());

    // Starting a capture drops the old report, so the button has no text left to offer.
    editor.captureButton.onClick();
    EXPECT_TRUE (processor.assistant.assistantReport.isEmpty());
    // The count places the end of the capture around the 30th tick, and thirty more follow it, so
    // a refresh that runs less often than each tick gets its turn on both sides.
    for (int i = 0; i < 29; ++i)
        tick();
    finishCapture (-8.0f); // ends on the 30th and 31st ticks
    for (int i = 0; i < 30; ++i)
        tick();
    EXPECT_FALSE (editor.whyButton.isVisible());

    processor.assistant.assistantReport = juce::StringArray ("x");
    // Starting to learn drops a report as well, here one planted by hand.
    processor.startLearning();
    EXPECT_TRUE (processor.assistant.assistantReport.isEmpty());
}

TEST_F (AssistantFixture, PresetBoxListsEveryPresetUnderItsHeading)
{
    const auto& presets = getPresets();
    const juce::StringArray sections { "Where it plays", "Genre", "Techno targets", "Fixes" };
    // Reads the menu itself, because the headings are not items that can be reached by id.
    const auto* menu = editor.presetBox.getRootMenu();
    juce::StringArray headings;
    std::vector<int> ids;
    for (juce::PopupMenu::MenuItemIterator it (*menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSectionHeader)
            headings.add (item.text);
        else if (item.itemID != 0)
        {
            // Ids are the preset index plus one, so id 1 is preset 0. Entries with id 0 cannot be
            // chosen and are passed over.
            ids.push_back (item.itemID);
            ASSERT_TRUE (item.itemID >= 1 && item.itemID <= (int) presets.size());
            EXPECT_EQ (item.text, presets[(size_t) item.itemID - 1].name);
            // Listed under the heading of its own group, spelt exactly as one of the four.
            if (item.itemID > 1)
            {
                const auto& group = presets[(size_t) item.itemID - 1].group;
                ASSERT_FALSE (headings.isEmpty());
                // The heading met last must be the preset's group in capitals. The check after it
                // is case-sensitive, so a group spelt in another case fails even though its
                // capitals match.
                EXPECT_EQ (group.toUpperCase(), headings[headings.size() - 1]) << item.text;
                EXPECT_TRUE (sections.contains (group, false)) << item.text;
            }
        }
    }
    EXPECT_EQ (headings, juce::StringArray ({ "WHERE IT PLAYS", "GENRE", "TECHNO TARGETS", "FIXES" }));
    ASSERT_FALSE (ids.empty());
    EXPECT_EQ (ids.front(), 1); // "Default", before any heading

    // Every preset with a name and one of the four groups is listed exactly once.
    int expected = 0;
    // Counts from the preset list what the menu should hold. The first preset needs no known
    // group, as it stands above the headings.
    for (size_t i = 0; i < presets.size(); ++i)
        if (presets[i].name.isNotEmpty()
            && (i == 0 || sections.contains (presets[i].group, false)))
            ++expected;
    EXPECT_EQ ((int) ids.size(), expected);
    EXPECT_EQ (editor.presetBox.getSelectedId(), processor.getCurrentProgram() + 1);
}

TEST_F (AssistantFixture, ChoosingAPresetAppliesItOnceAndTheCurrentOneNotAgain)
{
    // One parameter the preset is known to set serves as the witness that it was applied.
    auto* threshold = processor.parameters.getParameter ("max_threshold");
    ASSERT_NE (threshold, nullptr);
    const int program = 14; // "Transparent Limiter Only": max_threshold -3
    ASSERT_EQ (getPresets()[(size_t) program].name, juce::String ("Transparent Limiter Only"));

    // The host hears of the new program, but only once the choosing call has returned.
    struct ProgramReports : juce::AudioProcessorListener
    {
        int count = 0;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override { count += details.programChanged; }
    } reports;
    processor.addListener (&reports);
    editor.presetBox.setSelectedId (program + 1, juce::sendNotificationSync);
    // Still 0 inside the same call; the report arrives while the message loop runs below.
    EXPECT_EQ (reports.count, 0);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (reports.count, 1);
    // The listener is a local and the processor outlives it, so it has to be removed before the
    // test ends.
    processor.removeListener (&reports);
    EXPECT_EQ (processor.getCurrentProgram(), program);
    EXPECT_NEAR (threshold->convertFrom0to1 (threshold->getValue()), -3.0f, 1.0e-3f);

    // The user edits, then picks the same preset again: nothing is reset.
    threshold->setValueNotifyingHost (threshold->convertTo0to1 (-7.0f));
    // Selecting an id that is already selected sends no notification, so the handler is called
    // directly.
    editor.presetChosen();
    EXPECT_NEAR (threshold->convertFrom0to1 (threshold->getValue()), -7.0f, 1.0e-3f);
}
} // namespace
