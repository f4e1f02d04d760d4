// Screenshots of the module pages in a real window, with programme running through the processor.
#include "EditorTestSupport.h"
#include "editor/KaldraMasterEditor.h"
#include "editor/ModuleTable.h"
#include "engine/KaldraMasterProcessor.h"

#include <cmath>
#include <cstdlib>
#include <random>
#include <X11/Xlib.h>

using namespace kaldra;

namespace
{
// Needs both a DISPLAY variable that is set and not empty and a primary display that JUCE has
// found. The variable is tested first, so the Desktop is not asked when no X server is named.
bool haveDisplay()
{
    const char* name = std::getenv ("DISPLAY");
    return name != nullptr && *name != 0 && juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

// Coloured noise over a 55 Hz tone through the processor at 48 kHz, so meters, rings and
// displays have something to show.
struct Programme
{
    // Prepares the processor with the same rate and block size that run() feeds it. Only a
    // reference is kept, so the processor has to outlive this object.
    explicit Programme (KaldraMasterProcessor& p) : processor (p)
    {
        processor.setPlayConfigDetails (2, 2, rate, block);
        processor.prepareToPlay (rate, block);
    }

    void run (int blocks)
    {
        for (int b = 0; b < blocks; ++b, ++blockCount)
        {
            for (int i = 0; i < block; ++i)
            {
                // Time comes from the running block count, so the tone carries on without a jump
                // from one call of run() to the next.
                const double t = (double) (blockCount * block + i) / rate;
                const float tone = 0.35f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 55.0 * t);
                // One-pole low-pass: each sample moves 30% of the way towards the new noise value,
                // so a steady 0.1 would give 0.03, then 0.051. Each channel has its own state and
                // its own draws, so left and right differ while the tone is common to both.
                lowL += (noise (random) - lowL) * 0.3f;
                lowR += (noise (random) - lowR) * 0.3f;
                buffer.setSample (0, i, tone + lowL + 0.3f * noise (random));
                buffer.setSample (1, i, tone + lowR + 0.3f * noise (random));
            }
            processor.processBlock (buffer, midi);
        }
    }

    static constexpr double rate = 48000.0;
    static constexpr int block = 512;
    KaldraMasterProcessor& processor;
    // The fixed seed gives the same noise sequence on each run.
    std::mt19937 random { 11 };
    std::normal_distribution<float> noise { 0.0f, 0.08f };
    juce::AudioBuffer<float> buffer { 2, block };
    juce::MidiBuffer midi;
    float lowL = 0.0f, lowR = 0.0f;
    long blockCount = 0;
};
} // namespace

TEST (EditorOnScreen, ModulePagesWithProgrammeScreenshots)
{
    if (! haveDisplay())
        GTEST_SKIP() << "no X display (the suite runs this under Xvfb)";
    // Xlib's default handler ends the process on a protocol error. This one ignores the error, and
    // it is set before the window is made.
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });

    KaldraMasterProcessor processor;
    // The pages' modules switched on and set to work, so their readouts and overlays move.
    const std::pair<const char*, float> settings[] {
        { "dyn_on", 1.0f },
        { "dyn1_thresh", -36.0f },
        { "dyn2_thresh", -40.0f },
        { "dyn3_thresh", -44.0f },
        { "exc_on", 1.0f },
        { "exc2_amount", 60.0f },
        { "img_on", 1.0f },
        { "img1_width", -40.0f },
        { "img3_width", 50.0f },
        { "tr_on", 1.0f },
        { "tr1_attack", 80.0f },
        { "tr3_sustain", -60.0f },
        { "le_on", 1.0f },
        { "le_punch", 70.0f },
        { "eq2_dyn", 1.0f },
        { "eq2_thresh", -50.0f },
        { "eq2_range", -6.0f },
        { "max_threshold", -22.0f },
    };
    for (const auto& [id, value] : settings)
    {
        auto* parameter = processor.parameters.getParameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        // The table holds plain values such as -36, but this setter takes the normalised 0 to 1
        // range, so each value is converted by its own parameter's range.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }
    Programme programme (processor);
    // Integer division gives 187 blocks, or 95744 samples: just under two seconds of audio before
    // the editor exists.
    programme.run (2 * 48000 / 512);

    std::unique_ptr<juce::AudioProcessorEditor> base (processor.createEditor());
    auto& editor = dynamic_cast<KaldraMasterEditor&> (*base);
    // Ticks come only from the loop below, each after its audio; idle ticks would leave gaps in the history.
    editor.stopTimer();
    juce::DocumentWindow window ("Orvane Mastering pages", juce::Colours::black, juce::DocumentWindow::allButtons, true);
    window.setUsingNativeTitleBar (false);
    // The window only shows the editor; base still owns and deletes it.
    window.setContentNonOwned (&editor, true);
    window.setVisible (true);

    const auto folder = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                            .getParentDirectory()
                            .getParentDirectory()
                            .getChildFile ("screenshots/pages");
    ASSERT_TRUE (folder.createDirectory());

    const int pages[] = { eq, le, dyn, exc, img, tr, max };
    for (const auto& [w, h] : { std::pair { 1300, 800 }, std::pair { 1240, 760 } })
    {
        editor.setSize (w, h);
        for (const int type : pages)
        {
            editor.selectModule (type);
            for (int tick = 0; tick < 8; ++tick)
            {
                // Three blocks are 1536 samples, or 32 ms at 48 kHz, so the eight ticks give each
                // page about a quarter of a second of fresh history.
                programme.run (3); // about one tick of audio
                editor.timerCallback();
            }
            // Lets queued messages, such as repaints and asynchronous updates, be handled before
            // the page is checked and drawn.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (60);
            ASSERT_TRUE (editor.pages[(size_t) type]->isShowing()) << moduleNames[(size_t) type];

            // The scale of 1.0 makes one image pixel per component pixel whatever the display's
            // own scaling, so the width can be compared with w.
            const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
            EXPECT_EQ (image.getWidth(), w);
            const auto name = moduleNames[(size_t) type].replaceCharacter (' ', '-').toLowerCase();
            auto file = folder.getChildFile (name + "-" + juce::String (w) + "x" + juce::String (h) + ".png");
            // FileOutputStream writes at the end of an existing file, so an old screenshot has to
            // go first.
            file.deleteFile();
            juce::FileOutputStream out (file);
            ASSERT_TRUE (out.openedOk());
            EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
        }
    }
    // Detaches the editor while both it and the window still exist.
    window.clearContentComponent();
}
