/*
 * Checks the low-end display's text helpers as pure functions, then drives its frequency marker
 * with made-up mouse events against a real processor. The mouse tests rely on an order: a move
 * sets the hover, a press grabs the marker only while hovering, and a drag then writes the leFreq
 * parameter. GestureCounter watches that parameter, so both a missing gesture and an unwanted one
 * show up.
 */
#include "EditorTestSupport.h"
#include "editor/displays/LowEndDisplay.h"
#include "editor/theme/Palette.h"
#include "engine/KaldraMasterProcessor.h"
#include "support/ProcessorHarness.h"

#include <cmath>

using namespace kaldra;
using kaldra::testing::GestureCounter;
using kaldra::testing::mouseEvent;

TEST (LowEndDisplay, KickKeyIsTheNearestMidiNote)
{
    const char* const names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    for (const float hz : { 32.7f, 46.0f, 55.0f, 65.4f, 41.2f, 98.0f })
    {
        // MIDI note 69 is A4 = 440 Hz, 12 notes per octave, octave -1 starting at note 0.
        const int note = (int) std::lround (69.0 + 12.0 * std::log2 (hz / 440.0));
        // For 46 Hz the note is 69 - 39.09, rounded to 30. 30 % 12 = 6 gives F#, and 30 / 12 - 1
        // gives octave 1.
        const auto expected = juce::String (names[note % 12]) + juce::String (note / 12 - 1);
        EXPECT_EQ (LowEndDisplay::keyText (hz), expected) << hz;
    }
    // Fixed names check the formula above as well, since a slip shared by it and keyText would
    // pass the first loop.
    const struct
    {
        float hz;
        const char* key;
    } named[] = { { 32.7f, "C1" }, { 46.0f, "F#1" }, { 55.0f, "A1" }, { 65.4f, "C2" } };
    for (const auto& c : named)
        EXPECT_EQ (LowEndDisplay::keyText (c.hz), juce::String (c.key)) << c.hz;
}

TEST (LowEndDisplay, MonoVerdictsAtTheirEdges)
{
    // Both limits belong to the middle verdict: 0.9 is not yet mono-safe, and 0.7 is not yet wide.
    const struct
    {
        float c;
        const char* text;
        juce::Colour colour;
    } cases[] = {
        { 0.91f, "Mono-safe for club subs", theme::accent },
        { 0.9f, "Some stereo in the lows", theme::warning },
        { 0.7f, "Some stereo in the lows", theme::warning },
        { 0.69f, "Wide bass: will cancel in mono", theme::danger },
    };
    for (const auto& c : cases)
    {
        const auto v = LowEndDisplay::monoVerdict (c.c);
        EXPECT_EQ (v.text, juce::String (c.text)) << c.c;
        EXPECT_EQ (v.colour, c.colour) << c.c;
    }
}

namespace
{
struct LowEndFixture : ::testing::Test
{
    // Members are built in this order, and both the display and the parameter pointer need the
    // processor to exist first.
    KaldraMasterProcessor processor;
    LowEndDisplay display { processor };
    juce::RangedAudioParameter* freq = processor.parameters.getParameter (ParamID::leFreq);

    void SetUp() override { display.setSize (860, 448); }
    // Only x matters to the marker; y is any height inside the 448 px display.
    juce::Point<float> at (float x) const { return { x, 200.0f }; }
    float markerX() const { return display.xForFrequency (display.markerFrequency()); }
};
} // namespace

TEST_F (LowEndFixture, APressNeedsAHoverWithinEightPixels)
{
    GestureCounter counter (freq);
    const float x = markerX();
    // Exactly 8 px is already too far on either side, so the limit is exclusive; 7.9 px below is
    // near enough.
    for (const float offset : { 8.0f, -8.0f, 30.0f })
    {
        display.mouseMove (mouseEvent (display, at (x + offset), at (x + offset), {}));
        EXPECT_FALSE (display.hovering) << offset;
        display.mouseDown (mouseEvent (display, at (x + offset), at (x + offset), juce::ModifierKeys::leftButtonModifier));
        display.mouseDrag (mouseEvent (display, at (x + 100.0f), at (x + offset), juce::ModifierKeys::leftButtonModifier, 1, true));
        display.mouseUp (mouseEvent (display, at (x + 100.0f), at (x + offset), {}));
    }
    // Even the full press, drag and release must leave no trace: an empty gesture would still
    // reach the host.
    EXPECT_EQ (counter.begins + counter.ends + counter.changes, 0);
    EXPECT_FLOAT_EQ (display.markerFrequency(), 120.0f);

    display.mouseMove (mouseEvent (display, at (x + 7.9f), at (x + 7.9f), {}));
    EXPECT_TRUE (display.hovering);
}

TEST_F (LowEndFixture, DraggingToEitherEdgeGivesTheRangeEnds)
{
    // The targets lie beyond the allowed range on each side, two of them outside the 860 px
    // component, where a drag may still travel. Each is held to 60 or 250 Hz.
    const struct
    {
        float to, stored;
    } cases[] = { { -200.0f, 60.0f }, { 10.0f, 60.0f }, { 620.0f, 250.0f }, { 2000.0f, 250.0f } };
    for (const auto& c : cases)
    {
        GestureCounter counter (freq);
        // Read again for each case, because the previous drag left the marker at one end of its
        // range.
        const float x = markerX();
        display.mouseMove (mouseEvent (display, at (x), at (x), {}));
        display.mouseDown (mouseEvent (display, at (x), at (x), juce::ModifierKeys::leftButtonModifier));
        display.mouseDrag (mouseEvent (display, at (c.to), at (x), juce::ModifierKeys::leftButtonModifier, 1, true));
        display.mouseUp (mouseEvent (display, at (c.to), at (x), {}));
        EXPECT_EQ (display.markerFrequency(), c.stored) << c.to;
        EXPECT_EQ (counter.begins, 1);
        EXPECT_EQ (counter.ends, 1);
        EXPECT_FALSE (display.dragging);
    }
}

TEST_F (LowEndFixture, SubShareFollowsThePowerRatio)
{
    // Levels turn into power before the division: -10 and -20 dB are 0.1 and 0.01, so the share is
    // 0.1 / 0.11 = 10/11. Without an analysis the share is 0, whatever the levels say.
    const struct
    {
        bool analysis;
        float sub, bass, share;
    } cases[] = {
        { true, -20.0f, -20.0f, 0.5f },
        { true, -10.0f, -20.0f, 10.0f / 11.0f },
        { true, -30.0f, -20.0f, 1.0f / 11.0f },
        { false, -10.0f, -20.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        display.hasAnalysis = c.analysis;
        display.subDb = c.sub;
        display.bassDb = c.bass;
        EXPECT_NEAR (display.subShare(), c.share, 1.0e-5f) << c.sub << " " << c.bass;
    }
}
