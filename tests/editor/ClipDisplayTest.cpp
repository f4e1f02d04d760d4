#include "DisplayProbe.h"
#include "editor/displays/ClipDisplay.h"
#include "editor/theme/Palette.h"
#include "engine/Parameters.h"

#include <cmath>

using namespace kaldra;
using namespace kaldra::testing;

namespace
{
constexpr int W = 860, H = 448;
// The curve plot at the default size.
constexpr float ih = H - 20, iw = W - 24;
constexpr float cw = iw * 0.45f < ih ? iw * 0.45f : ih;
constexpr float pw = cw - 12, ph = ih - 12, left = 18, top = 16, bottom = top + ph;

float curveX (double db) { return left + pw * (float) (db + 18.0) / 24.0f; }
float curveY (double db) { return bottom - ph * (float) (db + 18.0) / 24.0f; }

/** The clipper's static curve written out from its definition, in double precision. */
double expectedOutputDb (double u, double drive, double ceiling, double softPercent)
{
    const double s = std::min (std::max (softPercent * 0.009, 0.0), 0.9), k = 1.0 - s;
    const double c = std::pow (10.0, ceiling / 20.0);
    double x = std::pow (10.0, (u + drive) / 20.0) / c;
    if (x > k)
        x = s < 0.0001 ? 1.0 : k + s * std::tanh ((x - k) / s);
    return 20.0 * std::log10 (x * c);
}

bool isCurvePixel (juce::Colour c)
{
    // The clip colour is a strong orange; the grid and diagonal are grey, the captions dark.
    return c.getRed() > 200 && c.getBlue() < 110 && c.getRed() - c.getBlue() > 120;
}

struct ClipFixture : ::testing::Test
{
    KaldraMasterProcessor processor;
    ClipDisplay display;
    void SetUp() override { display.processor = &processor; }
    void set (float drive, float ceiling, float soft)
    {
        setParameter (processor, ParamID::clipDrive, drive);
        setParameter (processor, ParamID::clipCeiling, ceiling);
        setParameter (processor, ParamID::clipSoft, soft);
    }
};
} // namespace

TEST_F (ClipFixture, CurveFollowsTheClipperLaw)
{
    const struct
    {
        float drive, ceiling, soft;
    } settings[] = {
        { 0.0f, -1.0f, 0.0f }, // hard: min(u + drive, ceiling)
        { 6.0f, -3.0f, 0.0f },
        { 0.0f, -1.0f, 100.0f }, // knee from a tenth of the ceiling
        { 4.0f, -2.0f, 50.0f },
        { 12.0f, -6.0f, 30.0f },
    };
    for (const auto& s : settings)
    {
        set (s.drive, s.ceiling, s.soft);
        const auto image = paintAt (display, W, H);
        int checked = 0;
        for (double u = -17.0; u <= 5.0; u += 0.5)
        {
            const double expected = expectedOutputDb (u, s.drive, s.ceiling, s.soft);
            if (expected < -17.5 || expected > 5.5)
                continue;
            // Stay clear of the hard knee's corner, where the stroke's joint widens the column.
            if (s.soft == 0.0f && std::abs (u + s.drive - s.ceiling) < 1.0)
                continue;
            const int x = (int) std::floor (curveX (u));
            const auto centre = columnCentre (image, x, (int) top, (int) bottom, isCurvePixel);
            ASSERT_TRUE (centre.has_value()) << "drive " << s.drive << " u " << u;
            EXPECT_NEAR (*centre + 0.5f, curveY (expected), 1.6f) << "drive " << s.drive << " soft " << s.soft << " u " << u;
            ++checked;
        }
        EXPECT_GT (checked, 10);
    }
}

TEST_F (ClipFixture, SoftnessFullKneeStartsAtATenthOfTheCeiling)
{
    set (0.0f, 0.0f, 100.0f);
    const auto image = paintAt (display, W, H);
    // Below -20 dB (a tenth of the ceiling) the curve is the unity line; above, it bends under it.
    for (const double u : { -17.0, -2.0, 3.0 })
    {
        const int x = (int) std::floor (curveX (u));
        const auto centre = columnCentre (image, x, (int) top, (int) bottom, isCurvePixel);
        ASSERT_TRUE (centre.has_value()) << u;
        const double expected = expectedOutputDb (u, 0.0, 0.0, 100.0);
        EXPECT_NEAR (*centre + 0.5f, curveY (expected), 1.6f) << u;
        if (u > -3.0)
        {
            EXPECT_LT (expected, u - 0.2) << "bends below the diagonal";
        }
    }
    EXPECT_NEAR (expectedOutputDb (-21.0, 0.0, 0.0, 100.0), -21.0, 1e-9);
}

TEST_F (ClipFixture, HeavyDriveStaysUnderTheCeiling)
{
    set (12.0f, -6.0f, 0.0f);
    const auto image = paintAt (display, W, H);
    const float ceilingY = curveY (-6.0);
    for (int x = (int) left + 2; x < (int) (left + pw) - 2; ++x)
    {
        const auto extent = columnExtent (image, x, isCurvePixel);
        ASSERT_TRUE (extent.has_value()) << x;
        // The 2.2-px stroke reaches just over a pixel above its centre line.
        EXPECT_GE ((float) extent->getStart(), ceilingY - 2.0f) << x;
    }
    // Already off the diagonal at the left edge: -18 + 12 = -6 is the ceiling.
    const auto first = columnCentre (image, (int) left + 3, (int) top, (int) bottom, isCurvePixel);
    ASSERT_TRUE (first.has_value());
    EXPECT_NEAR (*first + 0.5f, ceilingY, 1.6f);
}

TEST_F (ClipFixture, BarColoursByAmountOverTheCeiling)
{
    // The bar area at the default size.
    const float hx = 28 + cw, hw = iw - cw - 16, bh = ih - 70, bb = 26 + bh;
    const struct
    {
        float db;
        juce::Colour colour;
    } cases[] = {
        { 0.0f, theme::surface }, // nothing clipped: no bar
        { 1.5f, theme::moduleColours[5] },
        { 1.51f, theme::warning },
        { 3.0f, theme::warning },
        { 3.01f, theme::danger },
        { 9.0f, theme::danger },
    };
    for (const auto& c : cases)
    {
        display.history.fill (c.db);
        const auto image = paintAt (display, W, H);
        // A pixel wholly inside bar 70 (bars are under 2 px wide, so their shared edges blend).
        const float barLeft = hx + 70.0f * hw / 240.0f;
        const int x = (int) std::ceil (barLeft), y = (int) bb - 3;
        ASSERT_LE ((float) x + 1.0f, barLeft + hw / 240.0f);
        EXPECT_TRUE (sameColour (image.getPixelAt (x, y), c.colour, 1)) << c.db;
        // Height: U / 6 of the bar area, at most all of it.
        const float barTop = bb - juce::jlimit (0.0f, 1.0f, c.db / 6.0f) * bh;
        if (c.db > 0.0f && barTop > 28.0f)
        {
            EXPECT_FALSE (sameColour (image.getPixelAt (x, (int) barTop - 3), c.colour, 1)) << c.db;
        }
    }

    // Oldest at the left: a single newest value lands in the rightmost bar.
    display.history.fill (0.0f);
    display.writeIndex = 17;
    display.history[16] = 4.0f;
    const auto image = paintAt (display, W, H);
    EXPECT_TRUE (sameColour (image.getPixelAt ((int) (hx + hw) - 1, (int) bb - 3), theme::danger, 1));
    EXPECT_TRUE (sameColour (image.getPixelAt ((int) (hx + hw) - 3, (int) bb - 3), theme::surface, 1)) << "one bar only";
    EXPECT_TRUE (sameColour (image.getPixelAt ((int) (hx + hw * 0.5f), (int) bb - 3), theme::surface, 1));
}
