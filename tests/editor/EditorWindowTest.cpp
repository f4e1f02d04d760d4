/*
 * Checks the editor without a window: its layout, its painting and the wiring between its controls
 * and the processor. Each test gets a fresh processor and editor, changes one side, through a
 * size, a click handler or a published value, and reads the result on the other side or in a
 * rendered image. Expected positions are written as formulas in the window's width W and height H,
 * so a layout change has to be carried into these tables. Clicks act at once, while changes made
 * directly on the processor show only after a timer tick, which the tests trigger by hand.
 */
#include "EditorTestSupport.h"
#include "editor/KaldraMasterEditor.h"
#include "editor/ModuleTable.h"
#include "editor/theme/DrawingHelpers.h"
#include "editor/theme/Palette.h"
#include "engine/KaldraMasterProcessor.h"

using namespace kaldra;
using kaldra::testing::imagesEqual;
using kaldra::testing::snapshot;

namespace
{
// The timer is left running here, unlike in the tick tests, and a test that depends on a tick
// calls the callback itself. The processor is declared first because the editor is created from
// it.
struct EditorFixture : ::testing::Test
{
    KaldraMasterProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> base { processor.createEditor() };
    KaldraMasterEditor& editor = dynamic_cast<KaldraMasterEditor&> (*base);

    // The editor goes first, while its processor still exists.
    ~EditorFixture() override { base.reset(); }

    // Both helpers are indexed by module type, not by the row the module currently occupies, so
    // they keep finding a module after it has moved.
    juce::Rectangle<int> toggleOf (int type) const { return editor.onToggles[(size_t) type]->getBounds(); }
    juce::Rectangle<int> buttonOf (int type) const { return editor.chainButtons[(size_t) type].getBounds(); }
};

// Compares each colour channel on its own and ignores alpha. With tolerance 6, 0xffdee1e4 accepts
// a red between 216 and 228. The casts to int keep the differences signed, so a darker pixel does
// not wrap around to a huge value.
bool near (juce::Colour c, juce::uint32 argb, int tolerance)
{
    const juce::Colour e (argb);
    return std::abs ((int) c.getRed() - (int) e.getRed()) <= tolerance && std::abs ((int) c.getGreen() - (int) e.getGreen()) <= tolerance
        && std::abs ((int) c.getBlue() - (int) e.getBlue()) <= tolerance;
}
} // namespace

TEST_F (EditorFixture, OpensAtTheDefaultSizeWithItsLimits)
{
    EXPECT_EQ (editor.getWidth(), 1300);
    EXPECT_EQ (editor.getHeight(), 800);
    // The limits are read from the constrainer, which guards resizing by the user or host; a
    // direct call to set the bounds is not held to them.
    auto* constrainer = editor.getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_EQ (constrainer->getMinimumWidth(), 1240);
    EXPECT_EQ (constrainer->getMinimumHeight(), 760);
    EXPECT_EQ (constrainer->getMaximumWidth(), 1900);
    EXPECT_EQ (constrainer->getMaximumHeight(), 1200);
    EXPECT_TRUE (editor.isResizable());
    EXPECT_TRUE (editor.getWantsKeyboardFocus());
    // Addresses are compared, so a second look-and-feel object of the same class would not pass.
    // The knob's slider must resolve to the editor's own one too.
    EXPECT_EQ (&editor.getLookAndFeel(), &editor.lookAndFeel);
    EXPECT_EQ (&editor.inputKnob.slider.getLookAndFeel(), &editor.lookAndFeel);
    EXPECT_TRUE (editor.isTimerRunning());
}

TEST_F (EditorFixture, PaintsHeadlessAtEverySize)
{
    const struct
    {
        // The smallest allowed size, the opening size and the largest.
        int w, h;
    } sizes[] = { { 1240, 760 }, { 1300, 800 }, { 1900, 1200 } };
    for (const auto& s : sizes)
    {
        // Setting the size lays out the children before it returns, so the snapshot already shows
        // the new arrangement.
        editor.setSize (s.w, s.h);
        const auto image = snapshot (editor, juce::Image::RGB);
        ASSERT_EQ (image.getWidth(), s.w);
        const int W = s.w, H = s.h;

        // Header: the black rule 3 px above its bottom and the accent bar below it, brighter on the left.
        EXPECT_TRUE (near (image.getPixelAt (120, 55), 0xff000000, 8)) << W;
        // Both samples sit close to the ends of the bar, where its gradient differs most, and are
        // tied to W so they follow the right edge.
        const auto barLeft = image.getPixelAt (2, 57), barRight = image.getPixelAt (W - 3, 57);
        EXPECT_GT (barLeft.getRed(), 230) << W;
        EXPECT_GT (barLeft.getGreen(), barRight.getGreen()) << W;
        // The logo triangle in accent; the plain header beside it.
        EXPECT_GT (image.getPixelAt (33, 36).getRed(), 170);
        // High red with low blue is enough to recognise the accent without fixing an exact value
        // at an antialiased edge.
        EXPECT_LT (image.getPixelAt (33, 36).getBlue(), 60);
        EXPECT_TRUE (near (image.getPixelAt (5, 30), 0xffeceef0, 8));
        // The right card starts at W - 200; its face is the card colour.
        EXPECT_TRUE (near (image.getPixelAt (W - 195, H - 14), 0xffdee1e4, 6)) << W;
        // The selection marker beside the Low End button (shown first).
        const auto b = buttonOf (le);
        // The button spans x = 50 to 202 and, in row 3, y = 190 to 216, so this samples the pixel
        // at (206, 203).
        EXPECT_TRUE (near (image.getPixelAt (b.getRight() + 4, b.getCentreY()), theme::accent.getARGB(), 4)) << W;
    }
}

TEST_F (EditorFixture, BackgroundIsTheGrainOverTheWindowFill)
{
    // Composed independently: the fill, then the grain at 0.35 anchored at the window's origin.
    juce::Image expected (juce::Image::RGB, 256, 256, false);
    {
        // The inner scope ends the drawing context before the image's pixels are read.
        juce::Graphics g (expected);
        g.fillAll (juce::Colour (0xffd9dcdfu));
        g.setTiledImageFill (theme::createGrainTexture(), 0, 0, 0.35f);
        g.fillAll();
    }
    const auto image = snapshot (editor, juce::Image::RGB);
    // The strip between the window's left edge line and the chain card, and the gap under the header.
    int mismatches = 0, compared = 0;
    // The grain repeats from the window's origin, so one 256 px tile predicts any pixel through
    // the remainder: (300, 62) is compared with (44, 62). A pattern anchored at a card or a
    // repaint area instead would be shifted and fail.
    auto compare = [&] (int x, int y) {
        ++compared;
        mismatches += image.getPixelAt (x, y).getARGB() != expected.getPixelAt (x % 256, y % 256).getARGB() ? 1 : 0;
    };
    // These bounds belong to the opening size of 1300 x 800: the strip stops at 790, the bottom
    // edge of the chain card.
    for (int y = 60; y < 790; ++y)
        for (int x = 1; x < 10; ++x)
            compare (x, y);
    // Stays between the accent bar and the listen row, which begins at y = 68, and spans the page
    // column from 230 to 1090.
    for (int y = 59; y < 67; ++y)
        for (int x = 230; x < 1090; ++x)
            compare (x, y);
    // Colours must match exactly in all 13450 pixels (730 * 9 in the strip plus 8 * 860 in the
    // gap). Counting first gives one message instead of thousands.
    EXPECT_EQ (mismatches, 0) << "of " << compared;
}

TEST_F (EditorFixture, CachedBackgroundFollowsResizes)
{
    editor.setSize (1300, 800);
    const auto first = snapshot (editor, juce::Image::RGB);
    // The second picture may come from the cached layer and must equal the one that built it.
    EXPECT_TRUE (imagesEqual (first, snapshot (editor, juce::Image::RGB)));

    editor.setSize (1900, 1200);
    const auto grown = snapshot (editor, juce::Image::RGB);
    editor.setSize (1300, 800);
    // Going up and back down must not leave the larger layer, or a stretched copy of it, behind.
    EXPECT_TRUE (imagesEqual (first, snapshot (editor, juce::Image::RGB)));

    // An editor that was not painted at a smaller size first is the reference for the grown
    // picture. It is declared after its processor, so it is destroyed before it.
    KaldraMasterProcessor other;
    std::unique_ptr<juce::AudioProcessorEditor> fresh (other.createEditor());
    fresh->setSize (1900, 1200);
    EXPECT_TRUE (imagesEqual (grown, snapshot (*fresh, juce::Image::RGB)));
}

TEST_F (EditorFixture, CachedBackgroundIsSharpOnScaledDisplays)
{
    // Painted at twice the pixel density, as on a high-resolution screen: the cached layer is
    // built at that density, so the 1 px black rule stays one crisp pair of device rows.
    juce::Image image (juce::Image::RGB, 2600, 1600, true);
    {
        // The scale has to be in place before painting, because the cached layer takes its density
        // from the context it is drawn into. The image is 1300 x 800 doubled.
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (2.0f));
        editor.paintEntireComponent (g, false);
    }
    // The rule lies at y = 55, which covers device rows 110 and 111 at twice the density.
    for (const int y : { 110, 111 })
        EXPECT_TRUE (near (image.getPixelAt (240, y), 0xff000000, 8)) << y;
    // One device row is skipped on each side, then 108 and 113 must be clearly lighter than black.
    // A layer built at normal density and enlarged could smear the rule into its neighbours.
    for (const int y : { 108, 113 })
        EXPECT_FALSE (near (image.getPixelAt (240, y), 0xff000000, 60)) << y;
    EXPECT_TRUE (near (image.getPixelAt (10, 1590), 0xffd9dcdf, 20)); // the window's own fill, bottom left
}

TEST_F (EditorFixture, HeaderLayoutAtTwoWidths)
{
    // The left part of the header is fixed and only the right end takes up extra width: the
    // progress bar grows from 352 px to 952 px between these two sizes.
    for (const int W : { 1300, 1900 })
    {
        editor.setSize (W, 800);
        const struct
        {
            const char* name;
            juce::Component& c;
            juce::Rectangle<int> bounds;
        } rows[] = {
            { "preset", editor.presetBox, { 240, 22, 220, 28 } },
            { "target", editor.targetBox, { 480, 22, 250, 28 } },
            { "listen", editor.listenButton, { 738, 22, 76, 28 } },
            { "capture", editor.captureButton, { 820, 22, 100, 28 } },
            { "progress", editor.progressBar, { 934, 44, W - 948, 8 } },
            { "why", editor.whyButton, { W - 62, 14, 52, 24 } },
            { "status", editor.statusLabel, { 934, 8, W - 1002, 36 } },
        };
        // Name and width are part of the message because the loops would otherwise not tell which
        // case failed.
        for (const auto& r : rows)
            EXPECT_EQ (r.c.getBounds(), r.bounds) << r.name << " at width " << W;
    }
}

TEST_F (EditorFixture, ChainAreaLayoutAtTwoSizes)
{
    // The second size changes the height a lot, which separates what hangs from the top of the
    // column from what is anchored to its bottom.
    for (const auto& size : { juce::Point<int> (1300, 800), juce::Point<int> (1240, 1200) })
    {
        editor.setSize (size.x, size.y);
        const int H = size.y;
        // The card keeps a 10 px margin below: 98 + (H - 108) = H - 10.
        EXPECT_EQ (editor.chainArea, juce::Rectangle<int> (10, 98, 210, H - 108));

        // Default order, then the fixed output stage under its caption.
        const int order[] = { eq, match, res, le, tr, dyn, vc, tape, exc, img, clip, max };
        for (int row = 0; row < 12; ++row)
        {
            // Rows are 30 px apart, and the two fixed ones are pushed down 18 px for their
            // caption. Row 9 is at 370 and row 10 at 100 + 300 + 18 = 418.
            const int y = 100 + 30 * row + (row >= 10 ? 18 : 0);
            EXPECT_EQ (toggleOf (order[row]), juce::Rectangle<int> (20, y, 26, 26)) << "row " << row << " H " << H;
            EXPECT_EQ (buttonOf (order[row]), juce::Rectangle<int> (50, y, 152, 26)) << "row " << row << " H " << H;
        }
        // The caption fills y = 398 to 416, between the end of row 9 at 396 and the start of row
        // 10 at 418.
        EXPECT_EQ (editor.outputStageTitleArea, juce::Rectangle<int> (22, 398, 198, 18));

        // The move buttons have fixed positions at the top; the remaining entries count back from
        // H. At H = 800 the history bar ends at 662, the link text runs from 666 to 698 and the
        // export caption starts at 704, so none of them overlap.
        const struct
        {
            const char* name;
            juce::Rectangle<int> actual, expected;
        } rows[] = {
            { "up", editor.upButton.getBounds(), { 124, 73, 34, 20 } },
            { "down", editor.downButton.getBounds(), { 162, 73, 48, 20 } },
            { "export caption", editor.exportTitleArea, { 22, H - 96, 186, 16 } },
            { "dither", editor.ditherToggle.getBounds(), { 22, H - 80, 186, 28 } },
            { "bits", editor.ditherBitsBox.getBounds(), { 22, H - 46, 74, 26 } },
            { "shape", editor.ditherShapeBox.getBounds(), { 100, H - 46, 108, 26 } },
            { "history", editor.historyBar.getBounds(), { 20, H - 164, 190, 26 } },
            { "link", editor.linkLabel.getBounds(), { 20, H - 134, 190, 32 } },
        };
        for (const auto& r : rows)
            EXPECT_EQ (r.actual, r.expected) << r.name << " H " << H;
    }
}

TEST_F (EditorFixture, RightColumnListenRowAndPageArea)
{
    // The two extremes of the allowed range. A rule that holds at both is unlikely to depend on
    // the opening size.
    for (const auto& size : { juce::Point<int> (1240, 760), juce::Point<int> (1900, 1200) })
    {
        editor.setSize (size.x, size.y);
        const int W = size.x, H = size.y;
        // The meters take the spare height: they end at H - 404, 12 px above the streaming box. In
        // the listen row the reference strip takes the spare width, ending at W - 336, 10 px
        // before the balance button.
        const struct
        {
            const char* name;
            juce::Rectangle<int> actual, expected;
        } rows[] = {
            { "in meter", editor.inLevelMeter.getBounds(), { W - 186, 74, 75, H - 478 } },
            { "out meter", editor.outLevelMeter.getBounds(), { W - 99, 74, 75, H - 478 } },
            { "streaming box", editor.streamingBox.getBounds(), { W - 192, H - 392, 174, 26 } },
            { "streaming text", editor.streamingLabel.getBounds(), { W - 192, H - 366, 174, 32 } },
            { "loudness", editor.loudnessPanel.getBounds(), { W - 192, H - 328, 174, 192 } },
            { "input", editor.inputKnob.getBounds(), { W - 192, H - 126, 87, 110 } },
            { "output", editor.outputKnob.getBounds(), { W - 105, H - 126, 87, 110 } },
            { "listen row", editor.listenRowArea, { 230, 68, W - 440, 28 } },
            { "master", editor.listenButtons[0].getBounds(), { 300, 68, 84, 28 } },
            { "original", editor.listenButtons[1].getBounds(), { 387, 68, 84, 28 } },
            { "reference", editor.listenButtons[2].getBounds(), { 474, 68, 84, 28 } },
            { "level match", editor.levelMatchButton.getBounds(), { 568, 68, 118, 28 } },
            { "reference...", editor.referenceButton.getBounds(), { 696, 68, 100, 28 } },
            { "strip", editor.referenceStrip.getBounds(), { 802, 68, W - 1138, 28 } },
            { "balance", editor.balanceButton.getBounds(), { W - 326, 68, 116, 28 } },
            { "page", editor.pages[le]->getBounds(), { 230, 102, W - 440, H - 112 } },
            { "balance page", editor.balancePage->getBounds(), { 230, 102, W - 440, H - 112 } },
        };
        for (const auto& r : rows)
            EXPECT_EQ (r.actual, r.expected) << r.name << " at " << W << "x" << H;
    }
    // The tightest case in plain numbers: the strip gets 1240 - 1138 = 102 px, and a page 1240 -
    // 440 = 800 by 760 - 112 = 648. Pages have to work in that space.
    editor.setSize (1240, 760);
    EXPECT_EQ (editor.referenceStrip.getWidth(), 102);
    EXPECT_EQ (editor.pages[eq]->getBounds().getWidth(), 800);
    EXPECT_EQ (editor.pages[eq]->getBounds().getHeight(), 648);
}

TEST_F (EditorFixture, TooSmallABoundsNeverGoesNegative)
{
    // Setting bounds directly bypasses the constrainer. The plain subtractions would go below zero
    // here: 300 - 440 = -140 for the page width and 90 - 112 = -22 for its height.
    editor.setBounds (0, 0, 300, 90); // below the limits, as a host could force
    for (auto* child : editor.getChildren())
    {
        EXPECT_GE (child->getWidth(), 0) << child->getName();
        EXPECT_GE (child->getHeight(), 0) << child->getName();
    }
    // This area is a bare rectangle, not a component, so JUCE's own clamping of component sizes
    // does not cover it.
    EXPECT_GE (editor.listenRowArea.getWidth(), 0);
    // The image itself is not examined; the painting code only has to get through.
    snapshot (editor, juce::Image::RGB); // paints without tripping over empty areas
}

TEST_F (EditorFixture, EveryModuleCanBeSelected)
{
    for (int i = 0; i < numModuleTypes; ++i)
    {
        // Calling the handler directly runs what a click runs, without mouse events or a window.
        editor.chainButtons[(size_t) i].onClick();
        EXPECT_EQ (editor.selectedModule, i);
        for (int j = 0; j < numModuleTypes; ++j)
        {
            // Exactly one page is visible and one button lit at any time, so every pair is
            // checked, not just the selected module.
            EXPECT_EQ (editor.pages[(size_t) j]->isVisible(), i == j) << i << " " << j;
            EXPECT_EQ (editor.chainButtons[(size_t) j].getToggleState(), i == j) << i << " " << j;
        }
        // The clipper and maximizer form the fixed output stage, so they can be selected but not
        // moved.
        const bool movable = i != clip && i != max;
        EXPECT_EQ (editor.upButton.isEnabled(), movable) << i;
        EXPECT_EQ (editor.downButton.isEnabled(), movable) << i;
        EXPECT_EQ (editor.chainButtons[(size_t) i].getButtonText(), moduleNames[(size_t) i]);
    }
    // Out-of-range values are clamped to the nearest module rather than ignored: 40 becomes 11,
    // the last of twelve, and -3 becomes 0.
    editor.selectModule (40);
    EXPECT_EQ (editor.selectedModule, 11);
    editor.selectModule (-3);
    EXPECT_EQ (editor.selectedModule, 0);
}

TEST_F (EditorFixture, TonalBalanceSwapsWithTheModulePage)
{
    editor.selectModule (tape);
    // The same button opens and closes the balance page. The selected module is remembered
    // meanwhile, so closing it brings the tape page back.
    editor.balanceButton.onClick();
    EXPECT_TRUE (editor.balanceShown);
    EXPECT_TRUE (editor.balancePage->isVisible());
    EXPECT_FALSE (editor.pages[tape]->isVisible());
    EXPECT_TRUE (editor.balanceButton.getToggleState());

    editor.balanceButton.onClick();
    EXPECT_FALSE (editor.balanceShown);
    EXPECT_TRUE (editor.pages[tape]->isVisible());
    EXPECT_EQ (editor.selectedModule, tape);

    editor.balanceButton.onClick();
    // Choosing a module while the balance page is open also closes it and clears its button;
    // otherwise two pages would compete for the same area.
    editor.chainButtons[dyn].onClick();
    EXPECT_FALSE (editor.balancePage->isVisible());
    EXPECT_FALSE (editor.balanceButton.getToggleState());
    EXPECT_TRUE (editor.pages[dyn]->isVisible());
}

TEST_F (EditorFixture, UpAndDownMoveTheSelectedModuleAndRelayTheList)
{
    editor.selectModule (match); // position 1 in the default order
    // The move goes to the processor and the list is laid out again in the same call, so no tick
    // is needed before the checks.
    editor.upButton.onClick();
    EXPECT_EQ (processor.getModuleOrder()[0], (int) match);
    EXPECT_EQ (editor.shownOrder[0], (int) match);
    EXPECT_EQ (toggleOf (match).getY(), 100);
    EXPECT_EQ (toggleOf (eq).getY(), 130);

    editor.upButton.onClick(); // already first: nothing moves
    EXPECT_EQ (processor.getModuleOrder()[0], (int) match);

    // Two steps down from the top put it at index 2, whose row is at 100 + 30 * 2 = 160.
    editor.downButton.onClick();
    editor.downButton.onClick();
    EXPECT_EQ (processor.getModuleOrder()[2], (int) match);
    EXPECT_EQ (toggleOf (match).getY(), 160);
}

TEST_F (EditorFixture, TickFollowsTheProcessor)
{
    processor.inputPeak[0] = 0.5f;
    processor.outputPeak[1] = 0.25f;
    auto order = processor.getModuleOrder();
    // The order is changed on the processor alone, so the rows can only follow through the tick
    // below.
    std::swap (order[0], order[9]);
    processor.setModuleOrder (order);
    processor.listening.listenSource = 1;

    editor.timerCallback();
    EXPECT_NEAR (editor.inLevelMeter.level[0], 20.0f * std::log10 (0.5f), 1.0e-4f);
    EXPECT_NEAR (editor.outLevelMeter.peak[1], 20.0f * std::log10 (0.25f), 1.0e-4f);
    // The left output peak was not set, and zero has no finite decibel value, so the check accepts
    // anything at or under the meter's floor.
    EXPECT_LE (editor.outLevelMeter.level[0], kaldra::LevelMeter::floorDb); // silence
    EXPECT_EQ (processor.inputPeak[0].load(), 0.0f);                        // taken, not copied
    EXPECT_EQ (editor.shownOrder[0], order[0]);
    EXPECT_EQ (toggleOf (order[0]).getY(), 100);
    EXPECT_TRUE (editor.listenButtons[1].getToggleState());
    EXPECT_FALSE (editor.listenButtons[0].getToggleState());
    EXPECT_FALSE (editor.listenButtons[2].isEnabled()); // no reference track
}

TEST_F (EditorFixture, ListenAndLevelMatchButtonsWriteTheProcessor)
{
    // The button's index is the value written to the processor. The direct call does not depend on
    // the button being enabled, so no reference track has to be loaded.
    editor.listenButtons[2].onClick();
    EXPECT_EQ (processor.listening.listenSource.load(), 2);
    editor.listenButtons[0].onClick();
    EXPECT_EQ (processor.listening.listenSource.load(), 0);

    // Calling the handler by hand does not flip the button as a real click would, so its state is
    // set first, silently, to keep the handler from running twice.
    editor.levelMatchButton.setToggleState (true, juce::dontSendNotification);
    editor.levelMatchButton.onClick();
    EXPECT_TRUE (processor.listening.levelMatch.load());
}

TEST_F (EditorFixture, GainKnobsDriveTheirParameters)
{
    const struct
    {
        Knob& knob;
        const juce::String& id;
    } knobs[] = { { editor.inputKnob, ParamID::inputGain },
                  { editor.outputKnob, ParamID::outputGain } };
    for (const auto& k : knobs)
    {
        ASSERT_EQ (k.knob.getParameter(), processor.parameters.getParameter (k.id));
        // Attached before the mouse goes down; later it would miss the start of the gesture.
        kaldra::testing::GestureCounter counter (k.knob.getParameter());
        const juce::Point<float> centre (k.knob.slider.getWidth() * 0.5f, k.knob.slider.getHeight() * 0.5f);
        k.knob.slider.mouseDown (kaldra::testing::mouseEvent (k.knob.slider, centre, centre, juce::ModifierKeys::leftButtonModifier));
        // Screen y grows downwards, so -30 is an upward drag, which raises the gain above 0 dB.
        k.knob.slider.mouseDrag (kaldra::testing::mouseEvent (k.knob.slider, centre.translated (0, -30), centre,
                                                              juce::ModifierKeys::leftButtonModifier, 1, true));
        k.knob.slider.mouseUp (kaldra::testing::mouseEvent (k.knob.slider, centre.translated (0, -30), centre, {}, 1, true));
        EXPECT_GT (processor.getParameterValue (k.id), 0.0f) << k.id;
        // One press, drag and release must reach the host as one gesture, with matching begin and
        // end, or automation recording would be split or left open.
        EXPECT_EQ (counter.begins, 1);
        EXPECT_EQ (counter.ends, 1);
    }
}

TEST_F (EditorFixture, OnSwitchesAndDitherControlsAreBoundToTheirParameters)
{
    for (int i = 0; i < numModuleTypes; ++i)
    {
        auto& button = editor.onToggles[(size_t) i]->button;
        const auto& id = moduleOnParameterIDs[(size_t) i];
        // Modules may start on or off, so the test flips whatever it finds instead of assuming a
        // default.
        const bool before = processor.isParameterOn (id);
        EXPECT_EQ (button.getToggleState(), before) << id;
        EXPECT_EQ (button.findColour (juce::ToggleButton::tickColourId), theme::moduleColours[(size_t) i]);

        kaldra::testing::GestureCounter counter (processor.parameters.getParameter (id));
        // The synchronous notification runs the attachment before the call returns, so the
        // parameter can be read on the next line.
        button.setToggleState (! before, juce::sendNotificationSync);
        EXPECT_EQ (processor.isParameterOn (id), ! before) << id;
        EXPECT_EQ (counter.begins, 1) << id;
        EXPECT_EQ (counter.ends, 1) << id;
        // Switching a module does not change the selection.
        EXPECT_EQ (editor.selectedModule, (int) le);
    }

    editor.ditherToggle.button.setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (processor.isParameterOn (ParamID::ditherOn));
    // The counts are asserted first, since an id beyond the list would select nothing and make the
    // checks below misleading.
    ASSERT_EQ (editor.ditherBitsBox.comboBox.getNumItems(), ditherBitsChoices.size());
    ASSERT_EQ (editor.ditherShapeBox.comboBox.getNumItems(), ditherShapeChoices.size());
    // Ids are one above the choice index the parameter stores: id 3 gives 2, and id 2 in the shape
    // box gives 1.
    editor.ditherBitsBox.comboBox.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (processor.getParameterValue (ParamID::ditherBits), 2.0f);
    editor.ditherShapeBox.comboBox.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (processor.getParameterValue (ParamID::ditherShape), 1.0f);
}

TEST_F (EditorFixture, PagesWithAChannelChoiceShowTheirWorksOnBox)
{
    // Indexed by module type, not by chain position; a new type needs its own entry here. Types 0,
    // 4 and 6 have no box.
    const bool hasBox[] = { false, true, true, true, false, true, false, true, true, true, true, true };
    for (int i = 0; i < numModuleTypes; ++i)
    {
        const auto* box = editor.pages[(size_t) i]->worksOnBox.get();
        EXPECT_EQ (box != nullptr, hasBox[i]) << moduleNames[(size_t) i];
        if (box != nullptr)
        {
            EXPECT_EQ (box->comboBox.getNumItems(), channelChoices.size()) << moduleNames[(size_t) i];
        }
        EXPECT_EQ (editor.pages[(size_t) i]->accentColour, theme::moduleColours[(size_t) i]);
    }
    EXPECT_EQ (editor.balancePage->worksOnBox, nullptr);
    // Not a second page: the pointer refers to the one that the page list owns, so it is valid
    // only as long as that list keeps it.
    EXPECT_EQ (editor.maximizerPage, editor.pages[max].get());
}

// Hovering the value under a knob shows the same help as hovering the knob.
TEST_F (EditorFixture, KnobValueBoxesCarryTheKnobsTooltip)
{
    // Counts the sliders actually examined, because the loops below would also pass if they found
    // none.
    int tooltipped = 0;
    for (int i = 0; i < numModuleTypes; ++i)
    {
        editor.selectModule (i);
        // A named std::function is used so that the lambda can call itself; it walks the whole
        // component tree under a page, however deeply the knobs are nested.
        std::function<void (juce::Component&)> visit = [&] (juce::Component& c) {
            if (auto* slider = dynamic_cast<juce::Slider*> (&c); slider != nullptr && slider->getTooltip().isNotEmpty())
            {
                ++tooltipped;
                // The value box is a label lying on top of the slider, so the mouse over it asks
                // the label, not the slider, for help text. Sliders without a tooltip are skipped,
                // but their children are still visited.
                for (auto* child : slider->getChildren())
                    if (auto* valueBox = dynamic_cast<juce::Label*> (child))
                    {
                        EXPECT_EQ (valueBox->getTooltip(), slider->getTooltip()) << moduleNames[(size_t) i];
                    }
            }
            for (auto* child : c.getChildren())
                visit (*child);
        };
        visit (*editor.pages[(size_t) i]);
    }
    EXPECT_GT (tooltipped, 0);
}
