/*
 * Drives the crossover display with synthetic mouse events and checks the parameter values,
 * gesture counts, drag and hover indices and painted pixels that result. Marker positions come
 * from the parameters through a logarithmic frequency axis, so tests place a marker by writing its
 * parameter. A drag has to run as press, move, release: the press picks the marker, the move
 * writes the value, and the release ends the gesture and clears the drag index. Band rectangles
 * are captured by painting a snapshot, which calls the overlay callback.
 */
#include "EditorTestSupport.h"
#include "editor/displays/CrossoverDisplay.h"
#include "editor/theme/Palette.h"
#include "engine/KaldraMasterProcessor.h"
#include "support/ProcessorHarness.h"

#include <cmath>
#include <vector>

using namespace kaldra;
using kaldra::test::setPlain;
using kaldra::testing::GestureCounter;
using kaldra::testing::mouseEvent;

namespace
{
struct CrossoverFixture : ::testing::Test
{
    KaldraMasterProcessor processor;
    CrossoverDisplay display { processor, ParamID::dynXover1, ParamID::dynXover2, theme::moduleColours[2] };

    // The size must be set before plotArea() or any marker position is used, since the axis is
    // derived from the component's bounds.
    void SetUp() override { display.setSize (860, 448); }

    juce::Point<float> at (float x) const { return { x, 200.0f }; }
    void press (float x) { display.mouseDown (mouseEvent (display, at (x), at (x), juce::ModifierKeys::leftButtonModifier)); }
    // Takes the press position as well as the new one, because a drag event carries both.
    void dragTo (float from, float x)
    {
        display.mouseDrag (mouseEvent (display, at (x), at (from), juce::ModifierKeys::leftButtonModifier, 1, true));
    }
    void release (float x) { display.mouseUp (mouseEvent (display, at (x), at (x), {})); }
    float plain (const juce::String& id) { return parameterRealValue (processor.parameters.getParameter (id)); }

    /** Sets a crossover so that its marker stands at x (the inverse of the axis). */
    void placeMarker (const juce::String& id, float x)
    {
        const auto plot = display.plotArea();
        // The axis spans three decades, from 20 Hz at the left edge of the plot to 20 kHz at the
        // right. Halfway across, the exponent is 0.5 and the frequency about 632 Hz.
        setPlain (processor, id, 20.0f * std::pow (1000.0f, (x - plot.getX()) / plot.getWidth()));
    }
};
} // namespace

TEST_F (CrossoverFixture, MarkerOneWinsWhenBothAreWithinReach)
{
    placeMarker (ParamID::dynXover1, 400.0f);
    placeMarker (ParamID::dynXover2, 405.0f);
    const auto plot = display.plotArea();
    ASSERT_NEAR (display.markerX (1, plot) - display.markerX (0, plot), 5.0f, 0.05f);

    // The counters are created before the press so that they see the gesture begin.
    GestureCounter first (processor.parameters.getParameter (ParamID::dynXover1));
    GestureCounter second (processor.parameters.getParameter (ParamID::dynXover2));
    // 402.5 lies 2.5 px from both markers, so distance does not favour either and the higher index
    // has to be chosen.
    press (402.5f);
    EXPECT_EQ (display.dragIndex, 1);
    release (402.5f);
    EXPECT_EQ (first.begins, 0);
    EXPECT_EQ (second.begins, 1);
    EXPECT_EQ (second.ends, 1);

    // Marker 0 alone on the left side, nothing between them at 8 px or more.
    EXPECT_EQ (display.markerAt (393.0f), 0);
    EXPECT_EQ (display.markerAt (392.0f), -1);
    // The reach is measured from each marker separately: 412.99 is 7.99 px from the marker at 405
    // and 12.99 px from the one at 400, so only marker 1 qualifies.
    EXPECT_EQ (display.markerAt (412.99f), 1);
    EXPECT_EQ (display.markerAt (413.0f), -1);
}

TEST_F (CrossoverFixture, DragsStopAtTheParameterRangeNotTheAxis)
{
    const auto plot = display.plotArea();
    const struct
    {
        const juce::String& id;
        int marker;
        // to is an x position in pixels, far outside the component, while stored is the resulting
        // frequency in Hz. The limits 40..2000 and 500..16000 are tighter than the 20 Hz to 20 kHz
        // axis, so stopping at the plot edge alone would fail.
        float to, stored;
    } cases[] = {
        { ParamID::dynXover1, 0, 5000.0f, 2000.0f },
        { ParamID::dynXover1, 0, -400.0f, 40.0f },
        { ParamID::dynXover2, 1, 5000.0f, 16000.0f },
        { ParamID::dynXover2, 1, -400.0f, 500.0f },
    };
    for (const auto& c : cases)
    {
        // Both parameters go back to fixed normalised values for each case, because the previous
        // drag left one at its limit. This keeps the markers apart, so the press grabs the
        // intended one.
        processor.parameters.getParameter (ParamID::dynXover1)->setValueNotifyingHost (0.3f);
        processor.parameters.getParameter (ParamID::dynXover2)->setValueNotifyingHost (0.7f);
        GestureCounter counter (processor.parameters.getParameter (c.id));
        const float x = display.markerX (c.marker, plot);
        press (x);
        ASSERT_EQ (display.dragIndex, c.marker);
        dragTo (x, c.to);
        release (c.to);
        // The tolerance scales with the value, for example 0.02 Hz at 2000 Hz.
        EXPECT_NEAR (plain (c.id), c.stored, c.stored * 1.0e-5f) << c.id << " to " << c.to;
        EXPECT_EQ (counter.begins, 1);
        EXPECT_EQ (counter.ends, 1);
        EXPECT_EQ (display.dragIndex, -1);
    }
}

TEST (CrossoverLabels, KilohertzWithTwoDecimalsFromOneKilohertzUp)
{
    const struct
    {
        float f;
        const char* text;
    } cases[] = {
        { 1000.0f, "1.00 kHz" },
        { 999.6f, "1000 Hz" },
        { 999.4f, "999 Hz" },
        { 2500.0f, "2.50 kHz" },
        { 250.0f, "250 Hz" },
        { 16000.0f, "16.00 kHz" },
        { 40.0f, "40 Hz" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (CrossoverDisplay::labelText (c.f), juce::String (c.text)) << c.f;
}

TEST_F (CrossoverFixture, CrossedMarkersHandTheOverlayANegativeMiddleBand)
{
    std::vector<std::pair<int, juce::Rectangle<float>>> seen;
    // Only records what the display passes in; the checks run after painting has finished.
    display.bandOverlay = [&] (juce::Graphics&, juce::Rectangle<float> r, int band) { seen.push_back ({ band, r }); };
    setPlain (processor, ParamID::dynXover1, 1500.0f);
    setPlain (processor, ParamID::dynXover2, 600.0f);
    juce::ignoreUnused (kaldra::testing::snapshot (display));

    const auto plot = display.plotArea();
    const float x0 = frequencyToX (1500.0f, plot), x1 = frequencyToX (600.0f, plot);
    // The indexing below relies on exactly three calls, so a different count ends the test here.
    ASSERT_EQ (seen.size(), 3u);
    for (int b = 0; b < 3; ++b)
    {
        EXPECT_EQ (seen[(size_t) b].first, b);
        EXPECT_FLOAT_EQ (seen[(size_t) b].second.getY(), 6.0f);
        EXPECT_FLOAT_EQ (seen[(size_t) b].second.getHeight(), 436.0f);
    }
    EXPECT_NEAR (seen[0].second.getWidth(), x0 - 8.0f, 0.01f);
    EXPECT_NEAR (seen[1].second.getX(), x0, 0.01f);
    EXPECT_NEAR (seen[1].second.getWidth(), x1 - x0, 0.01f);
    // With the first crossover at 1500 Hz and the second at 600 Hz, the middle band starts at the
    // right-hand marker and its width runs backwards. An overlay callback has to cope with a
    // negative width, as the edges are not swapped.
    EXPECT_LT (seen[1].second.getWidth(), -50.0f);
    EXPECT_NEAR (seen[2].second.getRight(), 852.0f, 0.01f);
}

TEST_F (CrossoverFixture, LeavingClearsTheHoverButNotTheDragHighlight)
{
    const auto plot = display.plotArea();
    const float x = display.markerX (0, plot);
    const int column = (int) std::floor (x);
    // Repaints on every call, so each check sees the current hover and drag state.
    const auto markerColour = [&] { return kaldra::testing::snapshot (display).getPixelAt (column, 240); };

    display.mouseMove (mouseEvent (display, at (x + 3.0f), at (x + 3.0f), {}));
    EXPECT_EQ (display.hoverIndex, 0);
    EXPECT_EQ (markerColour(), theme::text);
    display.mouseExit (mouseEvent (display, at (-5.0f), at (-5.0f), {}));
    EXPECT_EQ (display.hoverIndex, -1);
    EXPECT_EQ (markerColour(), theme::moduleColours[2]);

    press (x);
    // Leaving in mid-drag resets hoverIndex, yet the marker keeps the highlight colour because the
    // drag is still active. Only the release returns it to the module colour.
    display.mouseExit (mouseEvent (display, at (-5.0f), at (x), juce::ModifierKeys::leftButtonModifier));
    EXPECT_EQ (display.hoverIndex, -1);
    EXPECT_EQ (markerColour(), theme::text);
    release (x);
    EXPECT_EQ (markerColour(), theme::moduleColours[2]);
}

TEST (CrossoverDisplay, MarkersWithoutAParameterAreNeitherDrawnNorGrabbed)
{
    KaldraMasterProcessor processor;
    CrossoverDisplay display (processor, "no_such_id", ParamID::dynXover2, theme::moduleColours[2]);
    display.setSize (860, 448);
    // An unknown parameter id leaves a null entry, which painting and hit testing both have to
    // skip.
    EXPECT_EQ (display.crossovers[0], nullptr);

    // Where marker 0 would stand with a value of 0 (clamped to 1 Hz) and at 20 Hz: nothing there.
    const auto plot = display.plotArea();
    for (const float x : { frequencyToX (1.0f, plot), plot.getX() })
        EXPECT_EQ (display.markerAt (x), -1) << x;
    display.mouseDown (mouseEvent (display, { plot.getX(), 200.0f }, { plot.getX(), 200.0f }, juce::ModifierKeys::leftButtonModifier));
    EXPECT_EQ (display.dragIndex, -1);

    int bands = 0;
    display.bandOverlay = [&] (juce::Graphics&, juce::Rectangle<float> r, int band) {
        ++bands;
        if (band == 0)
        {
            // Without its parameter the first crossover counts as standing at the left edge, so
            // band 0 is empty but is still handed to the overlay.
            EXPECT_FLOAT_EQ (r.getWidth(), 0.0f);
        }
    };
    juce::ignoreUnused (kaldra::testing::snapshot (display));
    // The width check sits inside the callback, so this count also proves that it ran.
    EXPECT_EQ (bands, 3);
}
