/*
 * Checks the match display by painting it and looking for curves in the pixels, and by reading the
 * points of the paths behind them. The helpers below recompute the axes on their own, so an error
 * in the display's mapping does not cancel out. The fixture writes learned curves and flags
 * straight into the processor's assistant, and published gains and parameters supply the
 * correction. Each paint must come after those settings, since the image shows the state at that
 * moment.
 */
#include "DisplayProbe.h"
#include "editor/displays/DisplayKit.h"
#include "editor/displays/MatchDisplay.h"
#include "editor/theme/Palette.h"
#include "engine/ModuleTypes.h"
#include "engine/Parameters.h"

#include <cmath>

using namespace kaldra;
using namespace kaldra::testing;

namespace
{
constexpr int W = 860, H = 448;
const juce::Rectangle<float> plot (8.0f, 6.0f, W - 16.0f, H - 12.0f);

// The axis runs from -18 dB at the bottom to 18 dB at the top over 436 px, about 12 px per dB,
// with 0 dB at y = 224.
float levelY (double db) { return plot.getBottom() - plot.getHeight() * (float) (db + 18.0) / 36.0f; }
// Band 16 is 1 kHz and each band is a third of an octave, so band 0 is 24.8 Hz. The axis is
// logarithmic over 20 Hz to 20 kHz, a ratio of 1000. Band 29 is about 20.16 kHz and so falls
// roughly one pixel beyond the right edge.
float bandX (int i) { return plot.getX() + plot.getWidth() * (float) (std::log (1000.0 * std::pow (2.0, (i - 16) / 3.0) / 20.0) / std::log (1000.0)); }
int columnOf (double hz) { return (int) std::floor (plot.getX() + plot.getWidth() * std::log (hz / 20.0) / std::log (1000.0)); }

// x1 and y1 are the end point only for move and line elements; for a curve they would be a control
// point. The helper therefore suits paths made of straight segments.
std::vector<juce::Point<float>> pointsOf (const juce::Path& path)
{
    std::vector<juce::Point<float>> points;
    for (juce::Path::Iterator it (path); it.next();)
        points.emplace_back (it.x1, it.y1);
    return points;
}

// Grey has equal channels and fails the red-minus-blue test, which leaves the orange stroke.
bool isCorrection (juce::Colour c) { return c.getRed() > 200 && c.getRed() - c.getBlue() > 100; }

struct MatchFixture : ::testing::Test
{
    KaldraMasterProcessor processor;
    MatchDisplay display { &processor };

    void SetUp() override { setParameter (processor, ParamID::matchOn, 1.0f); }

    void learn (bool reference, bool source)
    {
        // The lock covers flags and curves together, so no other holder of it sees a new flag with
        // old values.
        const juce::ScopedLock lock (processor.extraStateLock);
        processor.assistant.hasMatchReference = reference;
        processor.assistant.hasMatchSource = source;
        for (int i = 0; i < 30; ++i)
        {
            // The curves are filled in even when a flag is false, so the display has to go by the
            // flags and not by the data. One rises and the other falls, which keeps them apart.
            processor.assistant.matchReference[i] = -20.0f + 0.3f * (float) i;
            processor.assistant.matchSource[i] = -24.0f - 0.2f * (float) i;
        }
    }
};
} // namespace

TEST (BandCurvePath, EqualValuesLieFlatAndOutliersOnTheEdge)
{
    float equal[30];
    std::fill (std::begin (equal), std::end (equal), -7.5f);
    // The second argument is added to each value: -7.5 + 7.5 = 0, so the whole curve lies on the 0
    // dB line.
    const auto flat = pointsOf (bandCurvePath (equal, 7.5f, plot, -18.0f, 18.0f));
    ASSERT_EQ (flat.size(), 30u);
    for (int i = 0; i < 30; ++i)
    {
        EXPECT_NEAR (flat[(size_t) i].x, bandX (i), 1e-3f) << i;
        EXPECT_NEAR (flat[(size_t) i].y, levelY (0.0), 1e-3f) << i;
    }

    // 25 dB above the mean lands on the top edge; 25 below on the bottom edge.
    float values[30] {};
    values[12] = 25.0f;
    values[20] = -25.0f;
    const auto edges = pointsOf (bandCurvePath (values, 0.0f, plot, -18.0f, 18.0f));
    EXPECT_NEAR (edges[12].y, plot.getY(), 1e-3f);
    EXPECT_NEAR (edges[20].y, plot.getBottom(), 1e-3f);
    // Clamping acts on each point alone, so the neighbour of an outlier stays at 0 dB.
    EXPECT_NEAR (edges[13].y, levelY (0.0), 1e-3f);
}

TEST_F (MatchFixture, StatusNamesWhatIsMissingAndCurvesFollowTheFlags)
{
    const struct
    {
        bool reference, source;
        const char* text;
    } cases[] = {
        { true, true, "grey = reference   dashed = your track   orange = the correction being applied" },
        { true, false, "The reference is learned. Still needed: your track (play it and press Learn My Track)." },
        { false, true, "Your track is learned. Still needed: a reference (Capture Ref, or load a reference file)." },
        { false, false, "Nothing learned yet. Step 1: a reference. Step 2: your track." },
    };
    const float gains[15] = { 0, 0, 0, 0, 0, 0, 0, 6.0f, 0, 0, 0, 0, 0, 0, 0 };
    processor.chain.matchEq.publishGains (gains);
    setParameter (processor, ParamID::matchAmount, 100.0f);

    learn (false, false);
    // The reference picture with nothing learned, although gains are published and the amount is
    // full. Any curve drawn in a later case makes its image differ from this one.
    const auto nothing = paintAt (display, W, H);
    for (const auto& c : cases)
    {
        EXPECT_EQ (MatchDisplay::statusText (c.reference, c.source), juce::String (c.text));
        learn (c.reference, c.source);
        const auto image = paintAt (display, W, H);
        EXPECT_EQ (display.shown.hasReference, c.reference);
        EXPECT_EQ (display.shown.hasSource, c.source);
        // The correction shows only when both are learned: look at its 630 Hz peak, clear of the other curves.
        const int x = columnOf (MatchEqModule::centreHz (7));
        const bool correction = columnCentre (image, x, (int) plot.getY(), (int) plot.getBottom(), isCorrection).has_value();
        EXPECT_EQ (correction, c.reference && c.source) << c.text;
        EXPECT_EQ (imagesEqual (image, nothing), ! c.reference && ! c.source) << c.text;
    }
}

TEST_F (MatchFixture, CorrectionFollowsAmountAndFadesWhenOff)
{
    learn (true, true);
    // One bell alone peaks at its own gain at its centre (the cookbook peaking filter's defining property).
    const float gains[15] = { 0, 0, 0, 0, 0, 0, 0, 8.0f, 0, 0, 0, 0, 0, 0, 0 };
    processor.chain.matchEq.publishGains (gains);
    const int peakColumn = columnOf (MatchEqModule::centreHz (7));

    // The amount scales the gain in decibels: half of 8 dB peaks at 4 dB, near y = 176, where the
    // full amount peaks near y = 127.
    const struct
    {
        float amount;
        double peakDb;
    } cases[] = { { 100.0f, 8.0 }, { 50.0f, 4.0 }, { 0.0f, 0.0 } };
    for (const auto& c : cases)
    {
        setParameter (processor, ParamID::matchAmount, c.amount);
        const auto image = paintAt (display, W, H);
        const auto centre = columnCentre (image, peakColumn, (int) plot.getY(), (int) plot.getBottom(), isCorrection);
        ASSERT_TRUE (centre.has_value()) << c.amount;
        // Adding 0.5 moves from the row's index to its middle. The tolerance of 1.3 px is about
        // 0.11 dB.
        EXPECT_NEAR (*centre + 0.5f, levelY (c.peakDb), 1.3f) << c.amount;
    }

    // Amount 0: flat at 0 dB all the way across.
    juce::Path flat;
    MatchDisplay::traceCorrection (flat, gains, 0.0f, 44100.0, plot);
    const auto points = pointsOf (flat);
    // One point for every two pixels with both ends included: 844 / 2 + 1 = 423.
    ASSERT_EQ (points.size(), (size_t) (plot.getWidth() / 2) + 1);
    for (const auto& p : points)
        EXPECT_NEAR (p.y, levelY (0.0), 1e-3f);

    // Off: the same stroke at alpha 115. Probe a row the stroke covers whole, just under the 0 dB line.
    setParameter (processor, ParamID::matchAmount, 0.0f);
    const int x = (int) plot.getX() + 300, y = juce::roundToInt (levelY (0.0)) - 1;
    const auto colour = theme::moduleColours[ModuleType::match];
    setParameter (processor, ParamID::matchOn, 1.0f);
    const auto on = paintAt (display, W, H);
    setParameter (processor, ParamID::matchOn, 0.0f);
    const auto off = paintAt (display, W, H);
    // Without the source the correction is not drawn, while the background and the reference curve
    // remain. This pixel is therefore what lies beneath the faded stroke, and blending the colour
    // over it at 115 / 255 must give the faded result.
    learn (true, false);
    const auto beneath = paintAt (display, W, H).getPixelAt (x, y);
    EXPECT_TRUE (sameColour (on.getPixelAt (x, y), colour));
    EXPECT_TRUE (sameColour (off.getPixelAt (x, y), beneath.overlaidWith (colour.withAlpha ((juce::uint8) 115))));
}

TEST (MatchCorrection, NothingOverAPlotWithoutWidth)
{
    const float gains[15] = { 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3 };
    juce::Path path;
    // The gains are not zero, so an empty path can only come from the missing width. By the count
    // of width / 2 + 1, one stray point would otherwise remain.
    MatchDisplay::traceCorrection (path, gains, 1.0f, 44100.0, { 8.0f, 6.0f, 0.0f, 100.0f });
    EXPECT_TRUE (path.isEmpty());
}
