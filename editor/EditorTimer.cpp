// The editor's 33 ms tick: copies what the processor publishes onto the screen.
#include "editor/KaldraMasterEditor.h"

#include "assistant/GenreTargets.h"
#include "editor/EditorTexts.h"
#include "engine/KaldraMasterProcessor.h"
#include "engine/Listening.h"

#include <cmath>

namespace kaldra
{
// Runs the whole screen update in a fixed order: meters, limiter history, balance target, visible
// page, module order, listening buttons, assistant, preset box. Controls are set without
// notification, so showing a state does not trigger the handlers that would change it.
void KaldraMasterEditor::timerCallback()
{
    takeKeyboardFocusOnce();

    const int n = tickCount;
    // Wraps on a multiple of 30 so the slow-text rhythm survives an editor left open for years.
    tickCount = n >= 30 * 1000000 ? 1 : n + 1;
    // n is the count before the increment, so the slow texts refresh about once a second. After
    // the refresh at 30000000 the count goes on from 1 and the next one comes at 30, again 30
    // ticks later.
    if (n % 30 == 0)
        updateSlowTexts();

    // Peaks are taken: the audio thread keeps the largest value since the last take.
    const float inLeft = processor.inputPeak[0].exchange (0.0f), inRight = processor.inputPeak[1].exchange (0.0f);
    // Taking a peak resets it to 0, so these locals are reused for the limiter history below; a
    // second exchange in this tick would lose the value.
    const float outLeft = processor.outputPeak[0].exchange (0.0f), outRight = processor.outputPeak[1].exchange (0.0f);
    inLevelMeter.setLevels (inLeft, inRight);
    outLevelMeter.setLevels (outLeft, outRight);

    loudnessPanel.momentaryLufs = processor.outputMeter.momentaryLufs.load();
    loudnessPanel.shortTermLufs = processor.outputMeter.shortTermLufs.load();
    loudnessPanel.integratedLufs = processor.outputMeter.integratedLufs.load();
    loudnessPanel.truePeak = processor.outputMeter.truePeakMax.load();
    loudnessPanel.repaint();

    // The limiter history runs whichever page is shown, so it is current when the page opens.
    const float gainReduction = processor.chain.maximizer.gainReductionDb.exchange (0.0f);
    const float outPeak = juce::jmax (outLeft, outRight);
    // Silence is caught before the logarithm, and the result never falls below -100 dB. A peak of
    // 0.5 gives about -6 dB.
    const float outputDb = outPeak > 0.0f ? juce::jmax (20.0f * std::log10 (outPeak), -100.0f) : -100.0f;
    maximizerPage->pushHistory (outputDb, gainReduction);

    // Runs even while the balance page is hidden, so its target is up to date when it opens.
    updateBalanceTarget();

    if (balanceShown)
        balancePage->refresh();
    else
        pages[(size_t) selectedModule]->refresh();

    // One difference is enough to lay out the list again, hence the break.
    const auto order = processor.getModuleOrder();
    for (int i = 0; i < 10; ++i)
    {
        if (order[(size_t) i] != shownOrder[i])
        {
            layoutChainList();
            repaint();
            break;
        }
    }

    const int source = processor.listening.listenSource.load();
    for (int i = 0; i < 3; ++i)
        listenButtons[(size_t) i].setToggleState (i == source, juce::dontSendNotification);
    // Button 2 is the reference, which can only be chosen once a track is loaded.
    listenButtons[2].setEnabled (processor.referenceTrack.hasReferenceTrack.load());

    const bool matching = processor.listening.levelMatch.load();
    levelMatchButton.setToggleState (matching, juce::dontSendNotification);
    levelMatchButton.setButtonText (EditorTexts::levelMatchText (matching, processor.listening.levelMatchGainDb.load()));

    referenceStrip.repaint();

    // This may change the target box's selection; the balance page follows on the next tick,
    // because its target was read above.
    updateAssistantControls();

    // Item IDs are program + 1, since a combo box uses ID 0 for no selection. This picks up
    // program changes made outside the box.
    const int program = processor.getCurrentProgram();
    if (presetBox.getSelectedId() != program + 1)
        presetBox.setSelectedId (program + 1, juce::dontSendNotification);
}

void KaldraMasterEditor::updateSlowTexts()
{
    juce::StringArray names;
    for (const auto& member : processor.link.members)
        names.add (member.name);
    linkLabel.setText (EditorTexts::linkLine (names, processor.link.sharedKey, processor.link.sharedScale),
                       juce::dontSendNotification);

    const auto& services = getStreamingServices();
    const int service = processor.listening.streamingService.load();
    // A service number outside the list counts as preview off, which also guards the index below:
    // service 3 reads entry 2.
    const bool previewOn = service >= 1 && service <= (int) services.size();
    streamingLabel.setText (EditorTexts::streamingLine (previewOn ? service : 0,
                                                        previewOn ? juce::String (services[(size_t) service - 1].name) : juce::String(),
                                                        processor.outputMeter.integratedLufs.load(),
                                                        processor.listening.streamingGainDb.load()),
                            juce::dontSendNotification);

    // Follows the assistant's state with up to a second's delay, and stays hidden when a finished
    // job has left no report.
    whyButton.setVisible (processor.assistant.assistantState == AssistantState::done && ! processor.assistant.assistantReport.isEmpty());
}

void KaldraMasterEditor::updateBalanceTarget()
{
    // With nothing selected the ID is 0, and the clamp turns the resulting -1 into target 0.
    const int t = juce::jmax (targetBox.getSelectedId() - 1, 0);
    auto& display = balancePage->display;
    display.targetIndex = t;

    // The label is rebuilt only when it can have changed: another target or a new captured loudness.
    const bool captured = processor.assistant.hasCapturedReference;
    const float capturedLufs = processor.assistant.capturedReferenceLufs;
    if (t != shownBalanceTarget || captured != shownBalanceCaptured || capturedLufs != shownBalanceLufs)
    {
        display.targetName = EditorTexts::targetNameFromLabel (processor.getTargetLabel (t));
        shownBalanceTarget = t;
        shownBalanceCaptured = captured;
        shownBalanceLufs = capturedLufs;
    }
}
} // namespace kaldra
