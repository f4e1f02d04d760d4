// The editor's timer, driven by hand on a processor whose published values the test sets.
#include "EditorTestSupport.h"
#include "assistant/GenreTargets.h"
#include "editor/KaldraMasterEditor.h"
#include "engine/KaldraMasterProcessor.h"
#include "engine/Listening.h"

using namespace kaldra;

namespace
{
// Stopping the timer leaves the test in charge of each tick, so tick counts are exact. Members are
// initialised in the order they are declared: the processor must exist before it can create the
// editor, and the reference is bound to the object that base owns.
struct TickFixture : ::testing::Test
{
    KaldraMasterProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> base { processor.createEditor() };
    KaldraMasterEditor& editor = dynamic_cast<KaldraMasterEditor&> (*base);

    TickFixture() { editor.stopTimer(); }
    // Deletes the editor while the processor it was created from is still alive; the reference
    // dangles from here on.
    ~TickFixture() override { base.reset(); }

    void ticks (int n)
    {
        for (int i = 0; i < n; ++i)
            editor.timerCallback();
    }
};

TEST_F (TickFixture, OneTickShowsMetersLoudnessStatusProgressAndOrder)
{
    // Four different peaks, so a swapped channel or a mix-up of input and output shows. In
    // decibels they are about -6.02, -18.06, -12.04 and -2.50.
    processor.inputPeak[0] = 0.5f;
    processor.inputPeak[1] = 0.125f;
    processor.outputPeak[0] = 0.25f;
    processor.outputPeak[1] = 0.75f;
    processor.outputMeter.momentaryLufs = -7.5f;
    processor.outputMeter.shortTermLufs = -8.25f;
    processor.outputMeter.integratedLufs = -9.0f;
    processor.outputMeter.truePeakMax = 1.12f;
    processor.assistant.assistantState = AssistantState::listening;
    processor.assistant.assistantProgress = 0.375f;
    processor.assistant.statusText = "Listening to your track... keep playback running.";
    // With ten entries, reversing changes what stands at every position, so a row left in its old
    // place fails the check below.
    auto order = processor.getModuleOrder();
    std::reverse (order.begin(), order.end());
    processor.setModuleOrder (order);

    editor.timerCallback();

    const auto dB = [] (float x) { return 20.0f * std::log10 (x); };
    EXPECT_NEAR (editor.inLevelMeter.level[0], dB (0.5f), 1.0e-4f);
    EXPECT_NEAR (editor.inLevelMeter.level[1], dB (0.125f), 1.0e-4f);
    EXPECT_NEAR (editor.outLevelMeter.peak[0], dB (0.25f), 1.0e-4f);
    EXPECT_NEAR (editor.outLevelMeter.peak[1], dB (0.75f), 1.0e-4f);
    // The maximum is one figure for both channels: the left one wins at the input (0.5 over
    // 0.125), the right one at the output (0.75 over 0.25).
    EXPECT_NEAR (editor.inLevelMeter.maximum, dB (0.5f), 1.0e-4f);
    EXPECT_NEAR (editor.outLevelMeter.maximum, dB (0.75f), 1.0e-4f);
    for (auto* peak : { &processor.inputPeak[0], &processor.inputPeak[1], &processor.outputPeak[0], &processor.outputPeak[1] })
        EXPECT_EQ (peak->load(), 0.0f); // taken, so the audio thread starts a new maximum

    // The panel receives the numbers unchanged. True peak stays a linear factor here: 1.12, not
    // the roughly 0.98 dB it amounts to.
    EXPECT_FLOAT_EQ (editor.loudnessPanel.momentaryLufs, -7.5f);
    EXPECT_FLOAT_EQ (editor.loudnessPanel.shortTermLufs, -8.25f);
    EXPECT_FLOAT_EQ (editor.loudnessPanel.integratedLufs, -9.0f);
    EXPECT_FLOAT_EQ (editor.loudnessPanel.truePeak, 1.12f);

    EXPECT_EQ (editor.statusLabel.getText(), processor.assistant.statusText);
    EXPECT_DOUBLE_EQ (editor.progress, 0.375);

    // The rows are stacked top to bottom in the new order, 30 px apart.
    for (int i = 0; i < 10; ++i)
    {
        EXPECT_EQ (editor.shownOrder[i], order[(size_t) i]);
        EXPECT_EQ (editor.onToggles[(size_t) order[(size_t) i]]->getY(), editor.onToggles[(size_t) order[0]]->getY() + 30 * i) << i;
    }
}

TEST_F (TickFixture, OrderChangedElsewhereMovesTheRowsAndKeepsTheSelection)
{
    editor.selectModule (tape);
    const int tapeRowBefore = editor.chainButtons[tape].getY();
    auto order = processor.getModuleOrder();
    const auto tapeAt = std::find (order.begin(), order.end(), (int) tape);
    // The rotated range ends just after tape, so tape lands in front and the entries before it
    // each move down one. From its default index 7 its row rises from y = 310 to y = 100.
    std::rotate (order.begin(), tapeAt, tapeAt + 1); // tape first, the rest keep their order
    processor.setModuleOrder (order);
    EXPECT_EQ (editor.chainButtons[tape].getY(), tapeRowBefore); // not before the tick

    // Only the rows move. The selection is kept by module type, not by row, so the same page and
    // button stay active.
    editor.timerCallback();
    EXPECT_EQ (editor.shownOrder[0], (int) tape);
    EXPECT_LT (editor.chainButtons[tape].getY(), tapeRowBefore);
    EXPECT_EQ (editor.selectedModule, (int) tape);
    EXPECT_TRUE (editor.pages[tape]->isVisible());
    EXPECT_TRUE (editor.chainButtons[tape].getToggleState());
}

TEST_F (TickFixture, OrderFromALoadedStateShowsOnTheNextTick)
{
    auto order = processor.getModuleOrder();
    // Only the first and last movable modules trade places, which is enough to tell the saved
    // order from the default one.
    std::swap (order[0], order[9]);
    processor.setModuleOrder (order);
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    processor.setModuleOrder (KaldraMasterProcessor::defaultModuleOrder());
    editor.selectModule (order[0]);
    // This tick brings the editor back to the default order first. Without it the checks after the
    // load could pass on rows that had not been updated by the load.
    editor.timerCallback();
    ASSERT_EQ (editor.shownOrder[0], KaldraMasterProcessor::defaultModuleOrder()[0]);

    processor.setStateInformation (saved.getData(), (int) saved.getSize());
    editor.timerCallback();
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (editor.shownOrder[i], order[(size_t) i]) << i;
    EXPECT_EQ (editor.onToggles[(size_t) order[0]]->getY(), 100); // first row of the chain
    EXPECT_EQ (editor.selectedModule, order[0]);
}

TEST_F (TickFixture, LimiterHistoryRunsOnEveryPageAndHoldsItsPeak)
{
    // Another page is in front, so the limiter's reading has to be collected by the tick itself,
    // not by its page being visible.
    editor.selectModule (eq);
    processor.chain.maximizer.gainReductionDb = 6.0f;
    editor.timerCallback();
    // The reading is taken and reset to zero, so the next tick sees only reduction reported since
    // this one.
    EXPECT_EQ (processor.chain.maximizer.gainReductionDb.load(), 0.0f);
    EXPECT_FLOAT_EQ (editor.maximizerPage->gainReductionHold, 6.0f);

    editor.timerCallback(); // nothing new: the hold falls by a tenth
    EXPECT_FLOAT_EQ (editor.maximizerPage->gainReductionHold, 5.4f);
    // A new reading replaces the hold only if it is larger than the decayed value: 5.4 * 0.9 =
    // 4.86 beats 2.0, so the hold keeps falling.
    processor.chain.maximizer.gainReductionDb = 2.0f;
    editor.timerCallback();
    EXPECT_FLOAT_EQ (editor.maximizerPage->gainReductionHold, 5.4f * 0.9f);
}

TEST_F (TickFixture, SlowTextsAreRebuiltOnTheFirstTickAndEveryThirtieth)
{
    // Service 0 means the preview is off. The first tick already fills the slow texts, which gives
    // the later checks a known starting text.
    processor.listening.streamingService = 0;
    processor.outputMeter.integratedLufs = -100.0f;
    editor.timerCallback();
    EXPECT_EQ (editor.streamingLabel.getText(), "Pick a service to hear how it will play.");
    EXPECT_TRUE (editor.linkLabel.getText().startsWith ("ORVANE LINK"));

    const auto& services = getStreamingServices();
    // Services count from 1 because 0 is off, so value 1 is entry 0 of the table. The gain of
    // -4.26 dB is shown without its sign and rounded to one decimal: "down 4.3 dB".
    processor.listening.streamingService = 1;
    processor.listening.streamingGainDb = -4.26f;
    // Both members carry the same name and differ in their flag; the label must show that name
    // once. Key 9 with scale 0 reads as A Minor, counting semitones up from C.
    processor.link.members = { { "Orvane Drums", true }, { "Orvane Drums", false } };
    processor.link.sharedKey = 9;
    processor.link.sharedScale = 0;
    processor.assistant.assistantState = AssistantState::done;
    processor.assistant.assistantReport = juce::StringArray ("Bass: nothing to do.");

    ticks (29); // ticks 1 to 29 leave the slow texts alone
    EXPECT_EQ (editor.streamingLabel.getText(), "Pick a service to hear how it will play.");
    EXPECT_FALSE (editor.whyButton.isVisible());

    editor.timerCallback(); // tick 30
    EXPECT_EQ (editor.streamingLabel.getText(), juce::String (services[0].name) + " turns it down 4.3 dB.");
    EXPECT_EQ (editor.linkLabel.getText(), "ORVANE LINK  A Minor  -  Orvane Drums");
    EXPECT_TRUE (editor.whyButton.isVisible());

    // A report without lines, or any state but done, hides the button.
    processor.assistant.assistantReport.clear();
    // The refresh recurs every 30 ticks, so 30 more from a refresh land exactly on the next one.
    ticks (30);
    EXPECT_FALSE (editor.whyButton.isVisible());
    processor.assistant.assistantReport.add ("x");
    processor.assistant.assistantState = AssistantState::fineTuningLoudness;
    ticks (30);
    EXPECT_FALSE (editor.whyButton.isVisible());

    // A service value outside the table counts as the preview being off.
    processor.listening.streamingService = 7;
    ticks (30);
    EXPECT_EQ (editor.streamingLabel.getText(), "Pick a service to hear how it will play.");
}

TEST_F (TickFixture, LevelMatchButtonShowsTheMatchedGain)
{
    processor.listening.levelMatch = true;
    processor.listening.levelMatchGainDb = -3.2f;
    // A single tick is enough: this button is updated each time, not at the slow rate of the
    // texts.
    editor.timerCallback();
    EXPECT_TRUE (editor.levelMatchButton.getToggleState());
    EXPECT_EQ (editor.levelMatchButton.getButtonText(), "Matched -3.2 dB");

    processor.listening.levelMatch = false;
    editor.timerCallback();
    EXPECT_FALSE (editor.levelMatchButton.getToggleState());
    EXPECT_EQ (editor.levelMatchButton.getButtonText(), "Level Match");
}

TEST_F (TickFixture, BalancePageFollowsTheTargetBox)
{
    // Combo box ids start at 1, since JUCE keeps 0 for "nothing selected", so id 4 is target 3. No
    // notification is sent, which leaves the tick to notice the change.
    editor.targetBox.setSelectedId (4, juce::dontSendNotification);
    editor.timerCallback();
    auto& display = editor.balancePage->display;
    EXPECT_EQ (display.targetIndex, 3);
    EXPECT_EQ (display.targetName, getGenreTargets()[3].name);

    editor.targetBox.setSelectedId (0, juce::dontSendNotification); // nothing chosen: target 0
    editor.timerCallback();
    EXPECT_EQ (display.targetIndex, 0);
    EXPECT_EQ (display.targetName, getGenreTargets()[0].name);

    // The captured reference's name follows a new capture.
    editor.targetBox.setSelectedId (11, juce::dontSendNotification);
    editor.timerCallback();
    EXPECT_EQ (display.targetIndex, 10);
    const auto before = display.targetName;
    // The index stays at 10 while the name changes, so comparing the index alone would not be
    // enough to keep the page current.
    processor.assistant.hasCapturedReference = true;
    processor.assistant.capturedReferenceLufs = -7.0f;
    editor.timerCallback();
    EXPECT_EQ (display.targetName, juce::String ("Captured reference"));
    EXPECT_NE (display.targetName, before);
}

TEST_F (TickFixture, HostProgramChangeShowsInThePresetBox)
{
    // Programs count from 0 and box ids from 1, so program 5 is id 6.
    processor.setCurrentProgram (5);
    editor.timerCallback();
    EXPECT_EQ (editor.presetBox.getSelectedId(), 6);
    EXPECT_EQ (editor.presetBox.getText(), processor.getProgramName (5));
}

} // namespace
