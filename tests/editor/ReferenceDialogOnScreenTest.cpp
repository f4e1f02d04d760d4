// The reference chooser and the two message boxes as the framework really shows them, and
// screenshots of the later module pages on live audio (the suite runs these under Xvfb).
#include "EditorTestSupport.h"
#include "editor/KaldraMasterEditor.h"
#include "engine/KaldraMasterProcessor.h"
#include "support/AudioFixtures.h"
#include "support/ProcessorHarness.h"

#include <cstdlib>
#include <X11/Xlib.h>

using namespace kaldra;

namespace
{
// Checks the variable before asking JUCE for a display, so a run without an X server is skipped
// early.
bool haveDisplay()
{
    const char* name = std::getenv ("DISPLAY");
    return name != nullptr && *name != 0 && juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

// Dialogs, button clicks and repaints arrive through the message loop, which does not run by
// itself in a test, so waiting has to mean dispatching.
void pump (int milliseconds) { juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds); }

juce::Component* modalOnTop()
{
    auto* manager = juce::ModalComponentManager::getInstance();
    const int n = manager->getNumModalComponents();
    return n > 0 ? manager->getModalComponent (n - 1) : nullptr;
}

// Polls for up to 100 times 20 ms, about two seconds, and stops as soon as something is modal. The
// further 50 ms lets the box settle, and the component is looked up again in case it has gone
// meanwhile. Returns null if nothing appeared.
juce::Component* waitForModal()
{
    for (int i = 0; i < 100 && modalOnTop() == nullptr; ++i)
        pump (20);
    pump (50);
    return modalOnTop();
}

// Accepts null, so it can be called whether or not a box is open. After dismissing the component
// it pumps for at most about a second until nothing is modal, so that one test's box does not
// reach into the next.
void closeModal (juce::Component* c)
{
    if (c != nullptr)
        c->exitModalState (0);
    for (int i = 0; i < 50 && modalOnTop() != nullptr; ++i)
        pump (20);
}

juce::File screenshotFolder()
{
#ifdef ORVANE_PAGE_SCREENSHOTS
    // The build can choose the folder through this macro; otherwise the pictures go to the
    // temporary directory.
    const juce::File folder (ORVANE_PAGE_SCREENSHOTS);
#else
    const juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("orvane-page-screenshots");
#endif
    folder.createDirectory();
    return folder;
}

void savePng (const juce::Image& image, const juce::String& name)
{
    const auto file = screenshotFolder().getChildFile (name);
    // An existing file would be appended to, not replaced.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    // The open check comes first, so nothing is written to a stream that failed to open.
    EXPECT_TRUE (out.openedOk() && png.writeImageToStream (image, out)) << name;
}

// The window as someone sees it with a box open: the editor with the box drawn where it stands.
juce::Image withBoxOver (juce::Component& editor, juce::Component& box)
{
    auto image = editor.createComponentSnapshot (editor.getLocalBounds());
    juce::Graphics g (image);
    // The box is a window of its own and is missing from the editor's snapshot, so its place is
    // worked out from screen positions: an editor at (100, 80) and a box at (500, 300) put it at
    // (400, 220) in the picture.
    const auto at = box.getScreenPosition() - editor.getScreenPosition();
    g.drawImageAt (box.createComponentSnapshot (box.getLocalBounds()), at.x, at.y);
    return image;
}

// As in a real host, X errors are reported, not fatal: a bare X server has no window manager,
// so some atoms a window sets do not exist. It must be in place before the first window is made.
bool reportXErrorsOnly()
{
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
    // The return value exists only so that the call can initialise a member.
    return true;
}

// Holds a processor and its editor in a visible window for one test. The order of the members
// matters: the error handler is installed before anything that may open a window, and destruction
// runs backwards, so the window goes before the editor and the editor before the processor.
struct OnScreen
{
    const bool xErrorsReported = reportXErrorsOnly();
    KaldraMasterProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> base { processor.createEditor() };
    // Casting to a reference throws if the processor made another kind of editor, so no null check
    // is needed later.
    KaldraMasterEditor& editor = dynamic_cast<KaldraMasterEditor&> (*base);
    juce::DocumentWindow window { "Orvane Mastering pages", juce::Colours::black, juce::DocumentWindow::allButtons, true };

    OnScreen()
    {
        window.setUsingNativeTitleBar (false);
        // The window does not own the editor; base does.
        window.setContentNonOwned (base.get(), true);
        window.setVisible (true);
        window.toFront (true);
        pump (100);
    }

    // Also runs when a failed ASSERT leaves the test early, so it clears up whatever is still
    // open. The box is closed first, while the editor and processor it may report to still exist,
    // and the editor is detached before its window is destroyed.
    ~OnScreen()
    {
        closeModal (modalOnTop());
        processor.cancelAssistant();
        window.clearContentComponent();
    }
};
} // namespace

TEST (EditorOnScreen, ReferenceButtonOpensTheChooserAndClosingItChangesNothing)
{
    if (! haveDisplay())
        GTEST_SKIP() << "no X display (the suite runs this under Xvfb)";
    OnScreen s;
    const auto status = s.editor.statusLabel.getText();

    // triggerClick only posts the click; it is carried out while waitForModal pumps messages.
    s.editor.referenceButton.triggerClick();
    auto* chooser = waitForModal();
    ASSERT_NE (chooser, nullptr);
    EXPECT_NE (dynamic_cast<juce::FileChooserDialogBox*> (chooser), nullptr);
    EXPECT_NE (s.editor.referenceChooser, nullptr);

    closeModal (chooser);
    // The chooser's result can arrive after the dialog has gone, so the loop runs a little longer
    // before the state is compared.
    pump (50);
    EXPECT_EQ (modalOnTop(), nullptr);
    EXPECT_EQ (s.editor.statusLabel.getText(), status);
    EXPECT_FALSE (s.processor.referenceTrack.hasReferenceTrack.load());
}

TEST (EditorOnScreen, ARefusalOpensOneWarningBox)
{
    if (! haveDisplay())
        GTEST_SKIP() << "no X display (the suite runs this under Xvfb)";
    OnScreen s;
    // The name ends in .wav but the content is plain text, so the refusal has to come from reading
    // the file and not from its extension.
    const auto file = test::scratchFolder().getChildFile ("not audio.wav");
    file.replaceWithText ("this is not a sound file, only text that says it is one");

    // Passes the file in directly, as if it had been picked, so the only box to wait for is the
    // warning.
    s.editor.referenceFileChosen (file);
    // The cast gives null both when no box appeared and when it is of another kind, so one check
    // covers both.
    auto* alert = dynamic_cast<juce::AlertWindow*> (waitForModal());
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getName(), "Reference track");
    EXPECT_EQ (alert->getAlertType(), juce::MessageBoxIconType::WarningIcon);
    EXPECT_EQ (alert->getNumButtons(), 1);
    savePng (withBoxOver (s.editor, *alert), "reference-refused-box.png");
    closeModal (alert);
    EXPECT_FALSE (s.processor.referenceTrack.hasReferenceTrack.load());
}

TEST (EditorOnScreen, WhyOpensTheAssistantsLastReport)
{
    if (! haveDisplay())
        GTEST_SKIP() << "no X display (the suite runs this under Xvfb)";
    OnScreen s;
    juce::String shownMessage;
    // Kept before the member is replaced: the replacement notes the text and then passes the call
    // on, so the real box still opens.
    auto framework = s.editor.showMessageBox;
    s.editor.showMessageBox = [&] (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message) {
        shownMessage = message;
        framework (icon, title, message);
    };

    // Report and state are filled in by hand, so no analysis has to run before the button can be
    // tested.
    s.processor.assistant.assistantReport = juce::StringArray { "Bass (60-125 Hz): within 0.5 dB of a typical Peak Time master, so left alone.",
                                                                "Stereo: everything below 120 Hz is mono so the kick and bass hit hard on club systems." };
    s.processor.assistant.assistantState = AssistantState::done;
    s.editor.tickCount = 0;
    s.editor.timerCallback();
    ASSERT_TRUE (s.editor.whyButton.isVisible());

    s.editor.whyButton.triggerClick();
    auto* alert = dynamic_cast<juce::AlertWindow*> (waitForModal());
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getName(), "What the assistant did");
    EXPECT_EQ (alert->getAlertType(), juce::MessageBoxIconType::InfoIcon);
    EXPECT_EQ (alert->getNumButtons(), 1);
    // The lines are joined with "\n- " and the first gets its own dash, so two entries A and B
    // read "- A", "- B", an empty line and the closing sentence.
    EXPECT_EQ (shownMessage, "- " + s.processor.assistant.assistantReport.joinIntoString ("\n- ")
                                 + "\n\nEvery move is a normal setting: change any of them by ear.");
    savePng (withBoxOver (s.editor, *alert), "assistant-report-box.png");
    closeModal (alert);
}

namespace
{
// About 33 ms of a loud club-like signal (kick-ish low tone, a ringing 3 kHz tone and noise)
// through the processor, then one editor tick.
void playTick (KaldraMasterProcessor& p, KaldraMasterEditor& e, juce::Random& random, double& phase, bool tickEditor = true)
{
    // Three blocks of 528 are 1584 samples, which is 33 ms at 48 kHz.
    constexpr int block = 528;
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    for (int b = 0; b < 3; ++b)
    {
        for (int i = 0; i < block; ++i)
        {
            // Counts seconds, not radians, and belongs to the caller, so the beat and the ringing
            // tone continue across calls.
            phase += 1.0 / 48000.0;
            // Restarts every half second, which is 120 beats a minute. The decay below has fallen
            // to exp(-6), about 0.25%, by then, so the restart makes no audible step.
            const double beat = std::fmod (phase, 0.5);
            const float kick = (float) (std::exp (-beat * 12.0) * std::sin (2.0 * juce::MathConstants<double>::pi * 55.0 * beat));
            const float ring = 0.12f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 3000.0 * phase);
            const float n = 0.2f * (random.nextFloat() * 2.0f - 1.0f);
            buffer.setSample (0, i, 0.9f * kick + ring + n);
            // A second random draw for the right channel makes the noise differ between the sides,
            // while kick and ring are the same in both.
            buffer.setSample (1, i, 0.9f * kick + ring + 0.2f * (random.nextFloat() * 2.0f - 1.0f));
        }
        p.processBlock (buffer, midi);
    }
    // The learning phase passes false: it needs the audio but not the editor's update.
    if (tickEditor)
        e.timerCallback();
}
} // namespace

TEST (EditorOnScreen, ScreenshotsOfTheLaterPagesOnLiveAudio)
{
    if (! haveDisplay())
        GTEST_SKIP() << "no X display (the suite runs this under Xvfb)";
    OnScreen s;
    auto& p = s.processor;
    auto& e = s.editor;
    // From here on the editor ticks only from playTick, so each tick has its own 33 ms of audio
    // behind it.
    e.stopTimer();
    // The block size has to match the one playTick sends.
    p.prepareToPlay (48000.0, 528);
    for (const char* id : { "clip_on", "match_on", "res_on", "tape_on", "vc_on" })
        p.setParameterPlainValue (id, 1.0f);
    p.setParameterPlainValue ("clip_drive", 6.0f);
    p.setParameterPlainValue ("max_threshold", -6.0f); // drives into the clipper
    p.setParameterPlainValue ("tape_drive", 60.0f);
    p.setParameterPlainValue ("vc_thresh", -18.0f);
    p.setParameterPlainValue ("vc_ratio", 4.0f);

    juce::Random random (11);
    double phase = 0.0;

    // The match page wants both curves: a reference file and a learned own track.
    const auto reference = test::scratchFolder().getChildFile ("Screenshot Reference.wav");
    test::writeWav (reference, test::noise (48000.0, 4.0, 0.3f, 9), 48000.0);
    // The loader returns a message, and an empty one means that the file was accepted.
    ASSERT_TRUE (test::loadReference (p, reference.getFullPathName()).isEmpty());
    p.startLearning();
    // Stops when the learning state ends, or after 400 rounds, about 13 seconds of audio, so a
    // stuck state cannot hang the test. The assistant's timer is called by hand because no
    // messages are pumped here.
    for (int i = 0; i < 400 && p.assistant.assistantState == AssistantState::learningTrack; ++i)
    {
        playTick (p, e, random, phase, false);
        p.assistant.timerCallback();
    }

    const struct
    {
        // A negative type marks the tonal balance page, which is opened by its own button and not
        // through selectModule.
        int type;
        const char* name;
    } pages[] = {
        { clip, "clipper" },
        { match, "match" },
        { res, "resonance" },
        { tape, "tape" },
        { vc, "vintage" },
        { -1, "tonal-balance" },
    };
    // The size is never set in this test, so this confirms the editor's default, which the
    // pictures depend on.
    ASSERT_EQ (e.getWidth(), 1300);
    ASSERT_EQ (e.getHeight(), 800);
    for (const auto& page : pages)
    {
        if (page.type < 0)
            e.balanceButton.triggerClick();
        else
            e.selectModule (page.type);
        // Gives the posted button click time to be carried out before audio is played for the
        // page.
        pump (30);
        // Ninety ticks are about three seconds of audio, enough to fill the page's meters and
        // history with the current settings.
        for (int i = 0; i < 90; ++i)
            playTick (p, e, random, phase);
        pump (50);
        savePng (e.createComponentSnapshot (e.getLocalBounds()), juce::String (page.name) + ".png");
    }
    // The balance page is last in the table, so it is still the one shown when the loop ends.
    EXPECT_TRUE (e.balanceShown);
    EXPECT_TRUE (e.balancePage->display.hasData);
    p.releaseResources();
}
