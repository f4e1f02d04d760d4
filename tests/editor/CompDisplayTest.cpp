/*
 * Paints the compressor display off screen and reads pixels back, checking the transfer curve on
 * the left and the reduction history on the right. Curve tests set processor parameters first,
 * then paint, because the display takes model, threshold and ratio from the processor it points
 * at. Expected heights come from an independent soft-knee formula mapped through the same axes the
 * plot should use. History tests skip the parameters and write straight into the display's buffer
 * and write index before painting.
 */
#include "DisplayProbe.h"
#include "editor/displays/CompDisplay.h"
#include "editor/theme/Palette.h"
#include "engine/Parameters.h"

#include <cmath>

using namespace kaldra;
using namespace kaldra::testing;

namespace
{
constexpr int W = 860, H = 448;
constexpr float pw = 332, ph = 408, top = 28, bottom = top + ph;
constexpr float reductionLeft = 362, rw = 460;

// Maps -48..0 dB onto x 12..344, about 6.9 px per dB. Input is not clamped, so a level below -48
// dB lands left of the plot.
float inX (double db) { return 12.0f + pw * (float) (db + 48.0) / 48.0f; }
// Maps -48..0 dB onto y 436..28, 8.5 px per dB, with louder levels higher up. Levels outside the
// range are clamped to the plot edge.
float outY (double db) { return bottom - ph * (float) (std::min (std::max (db, -48.0), 0.0) + 48.0) / 48.0f; }

/** The textbook soft-knee compressor curve: unity below the knee, 1/ratio above it, a quadratic
    blend of width knee centred on the threshold. */
double softKneeOutput (double in, double threshold, double ratio, double knee)
{
    if (in <= threshold - knee / 2)
        return in;
    if (in >= threshold + knee / 2)
        return threshold + (in - threshold) / ratio;
    // e is the distance into the knee, from 0 at its lower edge to knee at its upper edge, so both
    // ends meet the straight parts. With threshold -18, ratio 2, knee 6 and input -15, e is 6 and
    // the output is -16.5, which is 1.5 dB of reduction.
    const double e = in - threshold + knee / 2;
    return in + (1.0 / ratio - 1.0) * e * e / (2.0 * knee);
}

bool isOrange (juce::Colour c) { return c.getRed() > 200 && c.getRed() - c.getBlue() > 90; }

struct CompFixture : ::testing::Test
{
    KaldraMasterProcessor processor;
    CompDisplay display;
    // The display keeps a raw pointer, so processor is declared before it and is destroyed after
    // it.
    void SetUp() override { display.processor = &processor; }
    void set (int model, float threshold, float ratio)
    {
        setParameter (processor, ParamID::vcMode, (float) model);
        setParameter (processor, ParamID::vcThresh, threshold);
        setParameter (processor, ParamID::vcRatio, ratio);
    }
    void expectCurve (double threshold, double ratio, double knee, std::initializer_list<double> inputs)
    {
        const auto image = paintAt (display, W, H);
        for (const double in : inputs)
        {
            const int x = (int) std::floor (inX (in));
            // The dash has the curve's warm hue and would pull the column centre off the curve.
            // Probes therefore stay more than 3 px, about 0.45 dB, from the threshold.
            ASSERT_GT (std::abs (inX (in) - inX (threshold)), 3.0f) << "probe clear of the threshold dash";
            const auto centre = columnCentre (image, x, (int) top, (int) bottom, isOrange);
            ASSERT_TRUE (centre.has_value()) << in;
            // The added 0.5 moves from a pixel index to the pixel's middle. The 1.5 px tolerance
            // equals roughly 0.18 dB.
            EXPECT_NEAR (*centre + 0.5f, outY (softKneeOutput (in, threshold, ratio, knee)), 1.5f) << "in " << in;
        }
    }
};
} // namespace

TEST_F (CompFixture, GlueCurveIsTheSoftKneeWithItsEdgesInside)
{
    set (0, -18.0f, 2.0f);
    // Knee edges at -21 and -15 dB, both inside the quadratic part.
    expectCurve (-18.0, 2.0, 6.0, { -40.0, -30.0, -21.0, -20.0, -16.0, -15.0, -12.0, -6.0, -1.0 });
    EXPECT_EQ (CompDisplay::staticReductionDb (-21.0f, -18.0f, 2.0f, 6.0f), 0.0f);
    EXPECT_NEAR (CompDisplay::staticReductionDb (-15.0f, -18.0f, 2.0f, 6.0f), 1.5f, 1e-6f);
}

TEST_F (CompFixture, KneeWidthFollowsTheModel)
{
    const struct
    {
        int model;
        double knee;
    } cases[] = { { 1, 12.0 }, { 2, 24.0 } };
    for (const auto& c : cases)
    {
        set (c.model, -18.0f, 4.0f);
        // The input at -21 dB separates the two models best: a 12 dB knee reduces it by about 0.28
        // dB, a 24 dB knee by about 1.27 dB, some 8 px apart.
        expectCurve (-18.0, 4.0, c.knee, { -40.0, -31.0, -28.0, -24.0, -21.0, -14.0, -9.0, -3.0 });
    }
}

TEST_F (CompFixture, VariMuBendsFromThirtyBelow)
{
    set (2, -18.0f, 4.0f);
    const auto image = paintAt (display, W, H);
    const auto centreAt = [&] (double in) { return *columnCentre (image, (int) std::floor (inX (in)), (int) top, (int) bottom, isOrange) + 0.5f; };
    // On the diagonal below -30 dB, and already visibly under it 6 dB later.
    EXPECT_NEAR (centreAt (-33.0), outY (-33.0), 1.0f);
    EXPECT_NEAR (centreAt (-30.0), outY (-30.0), 1.0f);
    // At -24 dB the input is 6 dB into the knee, giving 0.75 * 36 / 48 = 0.56 dB of reduction, or
    // about 4.8 px. Larger y is lower on screen, hence the positive difference.
    EXPECT_GT (centreAt (-24.0) - outY (-24.0), 4.0f);
}

TEST_F (CompFixture, ThresholdBelowThePlotLeavesNoDash)
{
    // The 1-px dash falls between pixel columns, so look for any warm tint of the grey surface.
    const auto isTinted = [] (juce::Colour c) { return c.getRed() - c.getBlue() > 30; };
    const auto tallestColumn = [&] {
        const auto image = paintAt (display, W, H);
        int tallest = 0;
        for (int x = 12; x < (int) (12 + pw); ++x)
            tallest = juce::jmax (tallest, countPixels (image, { x, (int) top, 1, (int) ph }, isTinted));
        return tallest;
    };
    set (0, -24.0f, 2.0f);
    EXPECT_GT (tallestColumn(), (int) ph / 3) << "the detector sees a dash inside the plot";
    set (0, -50.0f, 2.0f);
    // The curve itself is tinted too, so the count cannot be expected to reach zero; the limit
    // leaves room for its thickness.
    EXPECT_LT (tallestColumn(), 12);
}

TEST_F (CompFixture, ReductionHistoryHangsFromTheTop)
{
    const auto colour = theme::surface.overlaidWith (theme::danger.withAlpha ((juce::uint8) 0x8c));
    const struct
    {
        float db;
        // The history scale runs from 0 dB at the top to 12 dB at the bottom: 3 dB fills a quarter
        // of the height, and 20 dB stops at the bottom edge.
        float reachesTo;
    } cases[] = { { 3.0f, top + ph / 4 }, { 6.0f, top + ph / 2 }, { 12.0f, bottom }, { 20.0f, bottom } };
    for (const auto& c : cases)
    {
        display.history.fill (c.db);
        const auto image = paintAt (display, W, H);
        const int x = (int) (reductionLeft + rw * 0.37f);
        EXPECT_TRUE (sameColour (image.getPixelAt (x, (int) c.reachesTo - 3), colour)) << c.db;
        // Full-height bars leave no bare surface inside the plot to sample below them.
        if (c.reachesTo < bottom - 4)
        {
            EXPECT_TRUE (sameColour (image.getPixelAt (x, (int) c.reachesTo + 3), theme::surface)) << c.db;
        }
    }
    display.history.fill (0.0f);
    // The slots just before writeIndex count as the newest, so 98 and 99 must appear at the right
    // edge while the zeroed middle stays bare.
    display.writeIndex = 100;
    display.history[98] = display.history[99] = 12.0f; // the two newest: at the right edge
    const auto image = paintAt (display, W, H);
    EXPECT_TRUE (sameColour (image.getPixelAt ((int) (reductionLeft + rw) - 1, (int) top + 150), colour));
    EXPECT_TRUE (sameColour (image.getPixelAt ((int) (reductionLeft + rw * 0.5f), (int) top + 150), theme::surface));
}
