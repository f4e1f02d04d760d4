/*
 * Checks the strip that draws a loaded reference track's overview and turns mouse positions into
 * seek requests. The fixture tests write the processor's referenceTrack fields directly, then
 * either call the mouse handlers and read referenceSeekRequest, or paint the strip into an image
 * and sort its pixels by hue. The last test goes the whole way with a real file: a click leaves a
 * request, and the next processBlock takes it and moves the play position.
 */
#include "DisplayProbe.h"
#include "editor/KaldraMasterEditor.h"
#include "editor/displays/ReferenceStrip.h"
#include "editor/theme/Palette.h"
#include "engine/ModuleTypes.h"
#include "support/AudioFixtures.h"
#include "support/ProcessorHarness.h"

#include <limits>

using namespace kaldra;
using namespace kaldra::testing;

namespace
{
constexpr int W = 162, H = 28;

// The strip is given a pointer to the processor, so the processor is declared first and destroyed
// last.
struct StripFixture : ::testing::Test
{
    KaldraMasterProcessor processor;
    ReferenceStrip strip { &processor };

    void SetUp() override
    {
        // What a reference load leaves behind, written as the load writes it.
        processor.referenceTrack.hasReferenceTrack.store (true);
        // Full peaks give bars of full height, so the middle row sampled by the colour test runs
        // through them.
        processor.referenceTrack.referenceOverview.assign (400, 1.0f);
        processor.referenceTrack.referenceName = {};
        processor.referenceTrack.referencePlayPosition.store (0.0f);
    }
    // Calls the handler directly, so a drag arrives without a mouse-down before it.
    void click (float x, bool drag = false)
    {
        const auto e = mouseEvent (strip, { x, 10.0f }, { x, 10.0f }, juce::ModifierKeys::leftButtonModifier, 1, drag);
        drag ? strip.mouseDrag (e) : strip.mouseDown (e);
    }
};

// Bars under 1 px apart overlap and blend at their edges, so classify by hue rather than exact colour.
bool isAccent (juce::Colour c) { return c.getRed() - c.getBlue() > 60; }
bool isGreyBar (juce::Colour c) { return std::abs (c.getRed() - c.getBlue()) < 20 && c.getGreen() > 50; }
} // namespace

TEST_F (StripFixture, ClicksAndDragsSeekWithTheInsetsAsEnds)
{
    // Insets of 3 px on both sides leave 100 px, so the position is (x - 3) / 100 clamped to 0..1:
    // 53 gives 0.5 and -20 gives 0.
    strip.setSize (106, H);
    const struct
    {
        float x, position;
    } cases[] = { { -20.0f, 0.0f }, { 0.0f, 0.0f }, { 3.0f, 0.0f }, { 53.0f, 0.5f }, { 103.0f, 1.0f }, { 200.0f, 1.0f } };
    for (const bool drag : { false, true })
        for (const auto& c : cases)
        {
            // -1 stands for no request. Writing it before each click keeps the previous case's
            // result from passing for this one.
            processor.referenceTrack.referenceSeekRequest.store (-1.0f);
            click (c.x, drag);
            EXPECT_FLOAT_EQ (processor.referenceTrack.referenceSeekRequest.load(), c.position) << c.x << (drag ? " drag" : " down");
        }

    // Without a track the mouse does nothing; narrower than the insets it divides by 1.
    processor.referenceTrack.hasReferenceTrack.store (false);
    processor.referenceTrack.referenceSeekRequest.store (-1.0f);
    click (53.0f);
    click (90.0f, true);
    EXPECT_EQ (processor.referenceTrack.referenceSeekRequest.load(), -1.0f);

    processor.referenceTrack.hasReferenceTrack.store (true);
    // 5 - 6 leaves -1 px, so the divisor becomes 1 and the click gives (3.5 - 3) / 1 = 0.5.
    strip.setSize (5, H);
    click (3.5f);
    EXPECT_FLOAT_EQ (processor.referenceTrack.referenceSeekRequest.load(), 0.5f);
}

TEST_F (StripFixture, PlayedPartIsInTheAccentColour)
{
    // The bars span 162 - 7 = 155 px, so half played means about 77.5 accent pixels on the row.
    const float pw = W - 7;
    const int row = H / 2;
    const struct
    {
        float position;
        float accentFraction;
    } cases[] = { { 0.0f, 0.0f }, { 0.5f, 0.5f }, { 1.0f, 1.0f } };
    for (const auto& c : cases)
    {
        processor.referenceTrack.referencePlayPosition.store (c.position);
        const auto image = paintAt (strip, W, H);
        const int accent = countPixels (image, { 0, row, W, 1 }, isAccent);
        const int grey = countPixels (image, { 0, row, W, 1 }, isGreyBar);
        EXPECT_NEAR ((float) accent, c.accentFraction * pw, 2.0f) << c.position;
        EXPECT_NEAR ((float) (accent + grey), pw, 3.0f) << c.position;
    }
}

TEST_F (StripFixture, BarsAreMirroredSquareRootsAndBadPeaksDrawAsSilence)
{
    // ph is 28 - 7 = 21 and the centre 21 / 2 + 3.5 = 14, the middle of the strip.
    const float ph = H - 7, centre = ph / 2 + 3.5f;
    // Fully played, so that isAccent finds the whole bar at the measured column.
    processor.referenceTrack.referencePlayPosition.store (1.0f);
    const struct
    {
        float value, height;
    } cases[] = { { 1.0f, ph }, { 0.25f, 0.5f * ph }, { 0.0f, 1.0f }, { 4.0f, ph }, { -1.0f, 1.0f } };
    for (const auto& c : cases)
    {
        processor.referenceTrack.referenceOverview.assign (400, c.value);
        const auto extent = columnExtent (paintAt (strip, W, H), W / 2, isAccent);
        ASSERT_TRUE (extent.has_value()) << c.value;
        // The extent runs from the first to the last matching row, both included, hence the + 1:
        // rows 4 to 24 have length 20 but cover 21 pixels.
        EXPECT_NEAR ((float) (extent->getLength() + 1), c.height, 1.5f) << c.value;
        EXPECT_NEAR ((float) (extent->getStart() + extent->getEnd() + 1) * 0.5f, centre, 1.0f) << c.value;
    }

    processor.referenceTrack.referenceOverview.assign (400, 0.0f);
    const auto silent = paintAt (strip, W, H);
    // Infinity has to look like silence, not like the capped 4.0 above.
    for (const float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        processor.referenceTrack.referenceOverview.assign (400, bad);
        EXPECT_TRUE (imagesEqual (paintAt (strip, W, H), silent)) << bad;
    }
}

TEST_F (StripFixture, EmptyOverviewDrawsOnlyTheName)
{
    processor.referenceTrack.referenceOverview.clear();
    // Half played, so any bars still drawn would show up in the accent colour.
    processor.referenceTrack.referencePlayPosition.store (0.5f);
    processor.referenceTrack.referenceName = "Track";
    const auto image = paintAt (strip, W, H);
    EXPECT_EQ (countPixels (image, image.getBounds(), isAccent), 0);
    // Smoothed text edges blend with the background, hence the wide colour tolerance and the low
    // count.
    EXPECT_GT (countPixels (image, image.getBounds(), is (theme::darkText, 60)), 5);

    processor.referenceTrack.hasReferenceTrack.store (false);
    EXPECT_FALSE (imagesEqual (paintAt (strip, W, H), image)) << "no track reads differently";
}

TEST (ReferenceStripInEditor, ClickMovesThePlaybackInTheNextBlock)
{
    const auto file = kaldra::test::scratchFolder().getChildFile ("strip-reference.wav");
    ASSERT_TRUE (kaldra::test::writeWav (file, kaldra::test::noise (44100.0, 4.0, 0.3f), 44100.0));

    KaldraMasterProcessor processor;
    processor.prepareToPlay (44100.0, 512);
    ASSERT_EQ (kaldra::test::loadReference (processor, file.getFullPathName()), juce::String());
    processor.listening.listenSource.store ((int) ListenSource::reference);

    std::unique_ptr<juce::AudioProcessorEditor> base { processor.createEditor() };
    auto& editor = dynamic_cast<KaldraMasterEditor&> (*base);
    auto& strip = editor.referenceStrip;
    ASSERT_GT (strip.getWidth(), 20);

    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    block.clear();
    processor.processBlock (block, midi);
    // One block is 512 of 176400 frames, about 0.0029 of the track.
    const float before = processor.referenceTrack.referencePlayPosition.load();
    EXPECT_LT (before, 0.01f);

    // The inverse of the strip's mapping from x to position, solved for 0.6.
    const float x = 3.0f + 0.6f * (float) (strip.getWidth() - 6);
    strip.mouseDown (mouseEvent (strip, { x, 5.0f }, { x, 5.0f }, juce::ModifierKeys::leftButtonModifier));
    block.clear();
    processor.processBlock (block, midi);
    const double length = 4.0 * 44100.0;
    // The seek applies before the block is played, so the position ends one block past the target:
    // 0.6 + 512 / 176400 = 0.6029, to within two frames.
    EXPECT_NEAR (processor.referenceTrack.referencePlayPosition.load(), 0.6 + 512.0 / length, 2.0 / length);
    EXPECT_EQ (processor.referenceTrack.referenceSeekRequest.load(), -1.0f) << "taken by the audio thread";
    base.reset();
}
