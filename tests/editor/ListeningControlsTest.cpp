// The reference button with its menu, chooser and message boxes (answered through the editor's
// dialog seams), the streaming box and the "Why?" box.
#include "EditorTestSupport.h"
#include "editor/EditorTexts.h"
#include "editor/KaldraMasterEditor.h"
#include "engine/KaldraMasterProcessor.h"
#include "engine/Listening.h"
#include "support/AudioFixtures.h"

#include <sys/stat.h>

using namespace kaldra;

namespace
{
// The wordings are spelled out here instead of being taken from the editor's texts, so a change in
// what the user reads fails a test.
const juce::String unreadable ("That file could not be read. WAV, AIFF and FLAC always work; MP3 and M4A work on Mac and Windows.");
const juce::String tooShort ("That file is shorter than a second.");
const juce::String silent ("That file is silent.");
// Starts with a blank line because it is appended directly to the last line of the report.
const juce::String closing ("\n\nEvery move is a normal setting: change any of them by ear.");

// One message box as the editor asked for it, recorded instead of shown.
struct Box
{
    juce::MessageBoxIconType icon;
    juce::String title, message;
};

// Replaces the editor's three dialog hooks with recorders. Nothing opens on screen: a test reads
// what was asked for and calls the stored answer when it wants the user to respond.
struct DialogFixture : ::testing::Test
{
    KaldraMasterProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> base { processor.createEditor() };
    KaldraMasterEditor& editor = dynamic_cast<KaldraMasterEditor&> (*base);

    int choosersLaunched = 0;
    // Holds the editor's continuation from the latest chooser. Calling it with a file is the
    // user's choice, and with an empty juce::File a cancel.
    std::function<void (const juce::File&)> answerChooser;
    std::vector<Box> boxes;
    std::vector<juce::String> menuItems;
    // Takes the ID of the chosen entry, or 0 when the menu is dismissed. Stays empty until a menu
    // has been requested.
    std::function<void (int)> answerMenu;

    DialogFixture()
    {
        // waitForLoad() runs the message loop, where the editor's timer would otherwise fire
        // between a test's steps.
        editor.stopTimer();
        editor.launchFileChooser = [this] (juce::FileChooser&, std::function<void (const juce::File&)> done) {
            ++choosersLaunched;
            answerChooser = std::move (done);
        };
        editor.showMessageBox = [this] (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message) {
            boxes.push_back ({ icon, title, message });
        };
        editor.showPopupMenu = [this] (juce::PopupMenu menu, std::function<void (int)> done) {
            menuItems.clear();
            // Flattens each entry to its ID and text, so one comparison covers the wording, the
            // numbers and the order.
            for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
                menuItems.push_back (juce::String (it.getItem().itemID) + " " + it.getItem().text);
            answerMenu = std::move (done);
        };
    }

    // A load may finish later on another thread; wait for its answer without blocking the loop.
    void waitForLoad (const juce::String& statusBefore, bool hadTrack)
    {
        // Gives up after 400 turns of 10 ms, about 4 seconds. Running out is not a failure in
        // itself; the caller's assertions decide.
        for (int i = 0; i < 400; ++i)
        {
            // A load answers with a message box, a new status text or a change of the track flag,
            // so the wait ends at whichever is seen first.
            if (! boxes.empty() || editor.statusLabel.getText() != statusBefore
                || processor.referenceTrack.hasReferenceTrack.load() != hadTrack)
                break;
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        }
        // Lets messages that are still queued arrive, so a second box for the same load would be
        // recorded too.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }

    // Clicks Reference..., picks the file in the chooser and waits for the answer.
    void chooseThroughButton (const juce::File& file)
    {
        // Status and flag are taken before the click, because waitForLoad() recognises the answer
        // by how it differs from them.
        const auto before = editor.statusLabel.getText();
        const bool hadTrack = processor.referenceTrack.hasReferenceTrack.load();
        const int launched = choosersLaunched;
        editor.referenceButtonClicked();
        // With a track loaded the button opens a menu first, and entry 1 leads on to the chooser.
        if (hadTrack)
        {
            ASSERT_TRUE (answerMenu != nullptr);
            answerMenu (1);
        }
        // An ASSERT leaves only this helper, not the calling test, so tests check the outcome
        // again themselves.
        ASSERT_EQ (choosersLaunched, launched + 1);
        answerChooser (file);
        // Cancelling starts no load, so waiting here would use up the full 4 seconds.
        if (file != juce::File())
            waitForLoad (before, hadTrack);
    }

    juce::File goodTrack()
    {
        // The name matters: the status line and the stored reference name show it without the
        // extension. The file is written once and reused while it exists.
        const auto file = test::scratchFolder().getChildFile ("Club Reference.wav");
        if (! file.existsAsFile())
            test::writeWav (file, test::tone (1000.0, 48000.0, 3.0, juce::Decibels::decibelsToGain (-12.0f)), 48000.0);
        return file;
    }
};

TEST_F (DialogFixture, CancellingTheChooserChangesNothing)
{
    const auto status = editor.statusLabel.getText();
    chooseThroughButton (juce::File());
    EXPECT_TRUE (boxes.empty());
    EXPECT_EQ (editor.statusLabel.getText(), status);
    EXPECT_FALSE (processor.referenceTrack.hasReferenceTrack.load());
}

TEST_F (DialogFixture, AGoodTrackLoadsAndTheStatusShowsItsLoudness)
{
    const auto file = goodTrack();
    chooseThroughButton (file);
    // The message is streamed only when the assertion fails, and then the list has a first
    // element.
    ASSERT_TRUE (boxes.empty()) << boxes.front().message;
    ASSERT_TRUE (processor.referenceTrack.hasReferenceTrack.load());

    // The expected loudness is measured from the same signal by the test support's meter, so the
    // loader's figure is compared with a separate calculation.
    const double reference = test::ebuIntegrated (test::tone (1000.0, 48000.0, 3.0, juce::Decibels::decibelsToGain (-12.0f)), 48000.0);
    EXPECT_NEAR (processor.assistant.capturedReferenceLufs, reference, 0.1);
    EXPECT_EQ (editor.statusLabel.getText(),
               "Reference loaded: Club Reference (-12.0 LUFS). Press Reference to hear it; it is also the Match EQ's reference now.");
}

// The file is made by a function rather than up front, so each one is created just before it is
// loaded. The text is a reference to one of the strings above, which outlive the table.
struct RefusalCase
{
    const char* name;
    std::function<juce::File (const juce::File& folder)> make;
    const juce::String& text;
};

TEST_F (DialogFixture, EveryRefusalShowsOneWarningWithTheLoadersTextAndKeepsTrackAndStatus)
{
    const auto folder = test::scratchFolder().getChildFile ("refusals");
    // The folder has to exist before the cases write into it.
    folder.createDirectory();
    const float amp = 0.25f;

    // The 7999 Hz file lasts three seconds and is still expected to get the text for a short file.
    // The silent one is long enough at two seconds, so only its content can refuse it.
    const RefusalCase cases[] = {
        { "half a second", [&] (const juce::File& f) { auto file = f.getChildFile ("half.wav"); test::writeWav (file, test::tone (440.0, 48000.0, 0.5, amp), 48000.0); return file; }, tooShort },
        { "7999 Hz", [&] (const juce::File& f) { auto file = f.getChildFile ("low rate.wav"); test::writeWav (file, test::tone (440.0, 7999.0, 3.0, amp), 7999.0); return file; }, tooShort },
        { "two seconds of silence", [&] (const juce::File& f) { auto file = f.getChildFile ("silence.wav"); test::writeWav (file, test::tone (440.0, 48000.0, 2.0, 0.0f), 48000.0); return file; }, silent },
        { "random bytes", [&] (const juce::File& f) {
             auto file = f.getChildFile ("noise.wav");
             juce::MemoryBlock bytes (100);
             // The fixed seed gives the same 100 bytes on each run.
             juce::Random random (5);
             random.fillBitsRandomly (bytes.getData(), bytes.getSize());
             file.replaceWithData (bytes.getData(), bytes.getSize());
             return file;
         },
          unreadable },
        { "a FIFO", [&] (const juce::File& f) {
             auto file = f.getChildFile ("pipe.wav");
             // mkfifo fails if the path exists, so a pipe left by an earlier run is removed first.
             file.deleteFile();
             ::mkfifo (file.getFullPathName().toRawUTF8(), 0600);
             // Opening a pipe for reading normally blocks until something writes to it, and
             // nothing does here. The loader has to refuse it without such an open, or the test
             // would hang.
             return file;
         },
          unreadable },
        { "a directory", [&] (const juce::File& f) { auto dir = f.getChildFile ("folder.wav"); dir.createDirectory(); return dir; }, unreadable },
    };

    // Refusals must leave a loaded track and its status line alone.
    chooseThroughButton (goodTrack());
    ASSERT_TRUE (processor.referenceTrack.hasReferenceTrack.load());
    // Taken after the good load, so this is the text that names the loaded track.
    const auto status = editor.statusLabel.getText();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Cleared for each case, so the count of one below belongs to this file alone. It also
        // matters to waitForLoad(), which would return at once on an old box.
        boxes.clear();
        chooseThroughButton (c.make (folder));
        ASSERT_EQ (boxes.size(), 1u);
        EXPECT_EQ (boxes[0].icon, juce::MessageBoxIconType::WarningIcon);
        EXPECT_EQ (boxes[0].title, "Reference track");
        EXPECT_EQ (boxes[0].message, c.text);
        EXPECT_EQ (editor.statusLabel.getText(), status);
        EXPECT_TRUE (processor.referenceTrack.hasReferenceTrack.load());
        EXPECT_EQ (processor.referenceTrack.referenceName, "Club Reference");
    }
}

TEST_F (DialogFixture, TheMenuLoadsAnotherRemovesOrDoesNothing)
{
    chooseThroughButton (goodTrack());
    ASSERT_TRUE (processor.referenceTrack.hasReferenceTrack.load());
    // Listening to the reference is set up so that removing the track has something to undo: the
    // source must fall back to the master.
    processor.listening.listenSource.store ((int) ListenSource::reference);

    const int launched = choosersLaunched;
    editor.referenceButtonClicked();
    EXPECT_EQ (menuItems, (std::vector<juce::String> { "1 Load another track...", "2 Remove the reference track" }));
    EXPECT_EQ (choosersLaunched, launched); // the menu comes first

    // Dismissing the menu must neither open a chooser nor touch the track.
    answerMenu (0);
    EXPECT_EQ (choosersLaunched, launched);
    EXPECT_TRUE (processor.referenceTrack.hasReferenceTrack.load());

    editor.referenceButtonClicked();
    answerMenu (1);
    EXPECT_EQ (choosersLaunched, launched + 1);
    answerChooser (juce::File()); // cancelling keeps the current track
    EXPECT_TRUE (processor.referenceTrack.hasReferenceTrack.load());

    editor.referenceButtonClicked();
    answerMenu (2);
    EXPECT_FALSE (processor.referenceTrack.hasReferenceTrack.load());
    EXPECT_EQ (processor.listening.listenSource.load(), (int) ListenSource::master);
    EXPECT_EQ (choosersLaunched, launched + 1);
}

TEST_F (DialogFixture, AMenuAnsweredAfterTheEditorClosedDoesNothing)
{
    chooseThroughButton (goodTrack());
    editor.referenceButtonClicked();
    // Keeps its own copy of the continuation, to be called once the editor is gone. The fixture's
    // editor reference dangles after the reset and must not be used.
    auto late = answerMenu;
    base.reset();
    // Entry 2 would remove the track, and the processor is still alive to lose it. The track
    // staying shows that the callback noticed the editor had closed.
    late (2);
    EXPECT_TRUE (processor.referenceTrack.hasReferenceTrack.load());
}

TEST (StreamingBox, ListsOffAndEveryServiceAndStoresTheServiceNumber)
{
    KaldraMasterProcessor processor;
    // Stored before the editor is created, so the box has to pick it up during construction.
    processor.listening.streamingService.store (3); // as a saved session would leave it
    std::unique_ptr<juce::AudioProcessorEditor> base (processor.createEditor());
    auto& editor = dynamic_cast<KaldraMasterEditor&> (*base);
    editor.stopTimer();
    auto& box = editor.streamingBox;

    // IDs are the service number plus one, because a ComboBox reserves ID 0 for no selection.
    // Service 3 is therefore ID 4, and off is service 0 with ID 1.
    ASSERT_EQ (box.getNumItems(), 7);
    EXPECT_EQ (box.getItemText (0), "Streaming preview: off");
    EXPECT_EQ (box.getItemId (0), 1);
    for (int i = 1; i < 7; ++i)
    {
        EXPECT_EQ (box.getItemId (i), i + 1);
        EXPECT_TRUE (box.getItemText (i).startsWith ("Hear on ")) << box.getItemText (i);
        // The prefix "Hear on " is 8 characters long, so anything longer has a name after it.
        EXPECT_GT (box.getItemText (i).length(), 8);
    }
    EXPECT_EQ (box.getSelectedId(), 4);
    EXPECT_EQ (processor.listening.streamingService.load(), 3); // selecting from the processor writes nothing back

    const int cases[][2] = { { 1, 0 }, { 7, 6 }, { 2, 1 }, { 4, 3 } };
    for (const auto& c : cases)
    {
        // The synchronous notification runs the change handler before the call returns, so the
        // stored number can be read on the next line.
        box.setSelectedId (c[0], juce::sendNotificationSync);
        EXPECT_EQ (processor.listening.streamingService.load(), c[1]) << "ID " << c[0];
    }
}

// Adds a way to press the "Why?" button and collect the boxes it raises.
struct ReportFixture : DialogFixture
{
    std::vector<Box> showReport()
    {
        boxes.clear();
        editor.whyButton.triggerClick();
        // triggerClick() only posts the click, so the loop must run before the box is recorded.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        return boxes;
    }
};

TEST_F (ReportFixture, ThreeLinesEmptyAndTheLastRun)
{
    processor.assistant.assistantReport = juce::StringArray { "Bass: one.", "Air: two.", "Stereo: three." };
    auto shown = showReport();
    ASSERT_EQ (shown.size(), 1u);
    EXPECT_EQ (shown[0].icon, juce::MessageBoxIconType::InfoIcon);
    EXPECT_EQ (shown[0].title, "What the assistant did");
    EXPECT_EQ (shown[0].message, "- Bass: one.\n- Air: two.\n- Stereo: three." + closing);

    processor.assistant.assistantReport.clear();
    shown = showReport();
    ASSERT_EQ (shown.size(), 1u);
    // An empty report still shows a box, with one bare dash before the closing sentence.
    EXPECT_EQ (shown[0].message, "- " + closing);
}

// A real run needs its analysis and meters; each run below rebuilds the report from them.
void runAssistant (KaldraMasterProcessor& p, int target, float toneHz)
{
    // Drops the spectrum of the previous run, so that each report depends on this tone alone.
    p.assistant.analyser.reset();
    const auto audio = test::tone (toneHz, 48000.0, 0.2, 0.3f, 1);
    p.assistant.analyser.addBlock (audio.getReadPointer (0), 48000.0);
    {
        // The lock covers only the change of target and is released before applyAssistantTarget()
        // is called.
        const juce::ScopedLock lock (p.extraStateLock);
        p.assistant.assistantTarget = target;
    }
    p.applyAssistantTarget();
    p.assistant.loudnessPass = 3; // the last pass: it writes the loudness lines and finishes
    p.runLoudnessPass();
}

TEST_F (ReportFixture, TheBoxShowsTheLastRunsLines)
{
    runAssistant (processor, 0, 60.0);
    const auto first = processor.assistant.assistantReport;
    runAssistant (processor, 3, 6000.0);
    const auto second = processor.assistant.assistantReport;
    ASSERT_EQ (processor.assistant.assistantState, AssistantState::done);
    // The two runs must differ, or the check below could not tell the latest report from an old
    // one.
    ASSERT_NE (first, second);

    const auto shown = showReport();
    ASSERT_EQ (shown.size(), 1u);
    EXPECT_EQ (shown[0].message, "- " + second.joinIntoString ("\n- ") + closing);
}

TEST_F (ReportFixture, TheLongestRealReportFitsTheAlert)
{
    // Silent meters and a lone tone far from every band give the longest numbers each line can hold.
    size_t longest = 0;
    // Eleven targets with three tones each make 33 runs, and only the longest message is kept.
    for (int target = 0; target <= 10; ++target)
        for (float hz : { 40.0f, 1000.0f, 15000.0f })
        {
            // Target 10 is run with the captured-reference flag set, as if a reference had been
            // captured, so its report is measured as well.
            if (target == 10)
            {
                const juce::ScopedLock lock (processor.extraStateLock);
                processor.assistant.hasCapturedReference = true;
            }
            runAssistant (processor, target, hz);
            longest = std::max (longest, (size_t) EditorTexts::assistantReportMessage (processor.assistant.assistantReport).length());
        }
    // Writes the measured length into the test results, where it can be watched as the texts grow
    // towards the limit.
    RecordProperty ("longestReport", (int) longest);
    EXPECT_LT (longest, 2048u);
    EXPECT_GT (longest, 600u); // the runs really wrote full reports
}
} // namespace
