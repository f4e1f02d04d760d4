/*
 * Shows a match display with three buttons and two knobs, and turns the assistant's state into
 * button labels and enabled flags. Clicks only start, cancel or clear work in the processor; the
 * labels follow when refresh next polls the state. layoutBody stores the space left over for text,
 * and paintBody draws the help there, so a layout has to come before the first useful paint.
 */
#include "editor/MatchPanel.h"

#include "assistant/GenreTargets.h"
#include "editor/PageParts.h"
#include "editor/theme/DrawingHelpers.h"
#include "editor/theme/Palette.h"
#include "engine/KaldraMasterProcessor.h"
#include "engine/ModuleTypes.h"
#include "engine/Parameters.h"

namespace kaldra
{
namespace
{
    // Defined by exclusion: a state added later counts as busy until it is listed here.
    bool isBusy (int state) noexcept { return state != AssistantState::idle && state != AssistantState::done; }

    // Made once, so a refresh compares and assigns without building text.
    const juce::String cancelText ("Cancel"), learnReferenceText ("Learn Reference"),
        learnReferenceAgainText ("Learn Reference Again"), learnTrackText ("Learn My Track"),
        learnTrackAgainText ("Learn My Track Again");

    // Runs on every refresh, so an unchanged label must cost no more than a comparison.
    void setTextIfChanged (juce::TextButton& button, const juce::String& text)
    {
        if (button.getButtonText() != text)
        {
            button.setButtonText (text);
            button.repaint();
        }
    }

    const char* const helpText =
        "1. The reference: load a file with the Reference button above, or play one and press Learn Reference.\n"
        "2. Your track: play its loudest part and press Learn My Track.\n"
        "3. Switch the module on and set Amount. 50-70 % usually sounds most natural.\n"
        "It changes tone only, never the overall level. Fifteen gentle bells, no added delay.";
} // namespace

MatchPanel::MatchPanel (KaldraMasterProcessor& owner)
    : ModulePanel (&owner, theme::moduleColours[match],
                   "Gives your track the tone of a reference: it learns both, and EQs the difference. Amount sets how far it goes.",
                   ParamID::matchChan),
      display (&owner),
      amount ("Amount", theme::accent),
      smoothing ("Smoothing", theme::accent)
{
    addAndMakeVisible (display);
    addAndMakeVisible (learnReference);
    addAndMakeVisible (learnTrack);
    addAndMakeVisible (clear);

    learnReference.setTooltip ("Play a finished track you like through the plug-in and press this: it listens for ten seconds. "
                               "Loading a reference file in the bar above does the same job at once, without playing it.");
    learnTrack.setTooltip ("Play the loudest part of your own track and press this: it listens for eight seconds.");
    clear.setTooltip ("Forget what was learned.");

    // The callbacks capture this, which holds because the buttons are members and go away together
    // with the panel.
    learnReference.onClick = [this] { learnReferenceClicked(); };
    learnTrack.onClick = [this] { learnTrackClicked(); };
    clear.onClick = [this] { processor->clearMatchReference(); };

    pageParts::addKnob (*this, amount, accentColour, processor->parameters, ParamID::matchAmount);
    pageParts::addKnob (*this, smoothing, accentColour, processor->parameters, ParamID::matchSmooth);
    // Set before the first layout, because Knob::resized is what copies the slider's tooltip to
    // its value box.
    smoothing.slider.setTooltip ("Low: follow every bump of the reference. High: only its broad shape (safer, more natural).");
}

MatchPanel::~MatchPanel() = default;

// The test accepts any running job, not just a reference capture. It is refresh that ties the
// button to its own job, by disabling it while the other one runs.
void MatchPanel::learnReferenceClicked()
{
    if (isBusy (processor->assistant.assistantState))
        processor->cancelAssistant();
    else
        processor->startReferenceCapture();
}

// Mirrors learnReferenceClicked: a running job is cancelled, otherwise learning starts.
void MatchPanel::learnTrackClicked()
{
    if (isBusy (processor->assistant.assistantState))
        processor->cancelAssistant();
    else
        processor->startLearning();
}

void MatchPanel::refresh()
{
    // Read once, so both labels and both enabled flags in this pass are based on the same state.
    const int s = processor->assistant.assistantState;
    // Copied out under the lock and used after it is released, so no button work is done while a
    // state writer waits.
    bool learnedReference = false, learnedTrack = false;
    {
        // A host may load a state on its own thread; its writers hold this lock.
        const juce::ScopedLock lock (processor->extraStateLock);
        learnedReference = processor->assistant.hasMatchReference;
        learnedTrack = processor->assistant.hasMatchSource;
    }

    // The running job is tested before the learned flag: capturing again with a reference already
    // learned reads Cancel, not Learn Reference Again.
    setTextIfChanged (learnReference, s == AssistantState::capturingReference ? cancelText
                                      : learnedReference                      ? learnReferenceAgainText
                                                                              : learnReferenceText);
    setTextIfChanged (learnTrack, s == AssistantState::learningTrack ? cancelText
                                  : learnedTrack                     ? learnTrackAgainText
                                                                     : learnTrackText);
    // When idle or done both buttons are enabled. During learningTrack this one is disabled while
    // learnTrack stays enabled, since it is then the Cancel button.
    learnReference.setEnabled (! isBusy (s) || s == AssistantState::capturingReference);
    learnTrack.setEnabled (! isBusy (s) || s == AssistantState::learningTrack);
    display.repaint();
}

void MatchPanel::layoutBody (juce::Rectangle<int> displayArea, juce::Rectangle<int> controlArea)
{
    display.setBounds (displayArea);

    auto row = pageParts::controlRow (controlArea);
    // Fixed widths are taken from the left: 190, 14, 130, 110 and 14, 458 px in all. A 972 px row
    // leaves 514 px for the help text. removeFromLeft never takes more than is there, so a narrow
    // card gives empty areas, not negative ones.
    auto buttons = row.removeFromLeft (190).reduced (4, 6);
    learnReference.setBounds (buttons.removeFromTop (30));
    buttons.removeFromTop (8);
    learnTrack.setBounds (buttons.removeFromTop (30));
    buttons.removeFromTop (8);
    clear.setBounds (buttons.removeFromLeft (80).removeFromTop (26));

    row.removeFromLeft (14);
    amount.setBounds (row.removeFromLeft (130).reduced (4));
    smoothing.setBounds (row.removeFromLeft (110).reduced (4, 18));
    row.removeFromLeft (14);
    // Kept for paintBody, which has no other record of where the controls end.
    textArea = row;
}

void MatchPanel::paintBody (juce::Graphics& g, juce::Rectangle<int> controlArea)
{
    drawCardTitle (g, pageParts::captionRow (controlArea), "Match EQ", accentColour);
    drawHelpText (g, textArea.reduced (4, 2), helpText, 9);
}
} // namespace kaldra
