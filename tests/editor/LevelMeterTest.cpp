/*
 * Feeds linear left and right levels to the meter and follows what it keeps in dB: a falling bar,
 * a held peak and the highest level seen. Each setLevels() call is one step of the decay, so time
 * is counted in calls and no clock is involved. The last test renders the meter and samples pixels
 * to check the colours of the readout and the peak line.
 */
#include "EditorTestSupport.h"
#include "editor/displays/LevelMeter.h"
#include "editor/theme/Palette.h"

#include <cmath>

using kaldra::LevelMeter;
namespace theme = kaldra::theme;

namespace
{
// Compares red, green and blue separately and ignores alpha. The slack absorbs the blending of a
// line that covers its pixel row only in part.
bool near (juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
        && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

// Takes exact matches only, so blended text edges do not count, just fully covered pixels.
int countExactly (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += image.getPixelAt (x, y) == colour ? 1 : 0;
    return n;
}
} // namespace

TEST (LevelMeter, BarFallsSteadilyWhileThePeakHoldsFor44Calls)
{
    LevelMeter meter ("OUT");
    // Full scale is 0 dB, and 0.5 is about -6.02 dB on the right channel.
    meter.setLevels (1.0f, 0.5f);
    const float right = 20.0f * std::log10 (0.5f);
    for (int k = 1; k <= 60; ++k)
    {
        meter.setLevels (0.0f, 0.0f);
        // 1.2 dB per call down from the hit; the peak stands for 44 calls, then 1.5 dB per call.
        EXPECT_NEAR (meter.level[0], -1.2f * (float) k, 1.0e-3f) << k;
        EXPECT_NEAR (meter.level[1], right - 1.2f * (float) k, 1.0e-3f) << k;
        // The peak is still 0 at call 44, -1.5 at call 45 and -24 at call 60, by which time the
        // bar is at -72.
        const float held = k <= 44 ? 0.0f : -1.5f * (float) (k - 44);
        EXPECT_NEAR (meter.peak[0], held, 1.0e-3f) << k;
        EXPECT_NEAR (meter.peak[1], right + held, 1.0e-3f) << k;
    }
    EXPECT_FLOAT_EQ (meter.maximum, 0.0f);

    // Long silence settles on the floor instead of falling for ever.
    for (int k = 0; k < 1000; ++k)
        meter.setLevels (0.0f, std::numeric_limits<float>::quiet_NaN());
    // One decay step of slack is allowed under the floor. The right channel was fed NaN, and a NaN
    // that stuck in the level or peak would fail these comparisons.
    for (int c = 0; c < 2; ++c)
    {
        EXPECT_GE (meter.level[c], LevelMeter::floorDb - 1.2f);
        EXPECT_GE (meter.peak[c], LevelMeter::floorDb - 1.5f);
    }
}

TEST (LevelMeter, ClickResetsOnlyTheMaximum)
{
    LevelMeter meter ("IN");
    meter.setLevels (0.9f, 0.3f);
    meter.setLevels (0.1f, 0.1f);
    const float level = meter.level[0], peak = meter.peak[0];
    meter.mouseDown (kaldra::testing::mouseEvent (meter, {}, {}, juce::ModifierKeys::leftButtonModifier));
    EXPECT_EQ (meter.maximum, LevelMeter::floorDb);
    EXPECT_EQ (meter.level[0], level);
    EXPECT_EQ (meter.peak[0], peak);

    meter.setLevels (0.25f, 0.5f);
    // One maximum serves both channels, so after the reset it takes the louder of the two, 0.5.
    EXPECT_NEAR (meter.maximum, 20.0f * std::log10 (0.5f), 1.0e-4f);
}

TEST (LevelMeter, ReadoutAndPeakLineTurnRedJustBelowFullScale)
{
    // At 75 x 322: bars from y 18 to 302 (284 px), readout in the bottom 18 px.
    const struct
    {
        // 0.99 is about -0.087 dB and 0.988 about -0.105 dB, so these two rows enclose the point
        // where the colour changes.
        float linear;
        bool red;
    } cases[] = { { 0.99f, true }, { 0.988f, false }, { 1.0f, true }, { 0.5f, false } };
    for (const auto& c : cases)
    {
        LevelMeter meter ("OUT");
        meter.setSize (75, 322);
        meter.setLevels (c.linear, c.linear);
        const auto image = kaldra::testing::snapshot (meter);

        const juce::Rectangle<int> readout (0, 304, 75, 18);
        const auto expected = c.red ? theme::danger : theme::text, other = c.red ? theme::text : theme::danger;
        EXPECT_GT (countExactly (image, readout, expected), 5) << c.linear;
        EXPECT_EQ (countExactly (image, readout, other), 0) << c.linear;

        // The peak line's most covered pixel row, in the middle of each bar.
        const float peakY = 302.0f - 284.0f * (20.0f * std::log10 (c.linear) + 60.0f) / 60.0f;
        // For 0.5 the level is about -6.02 dB, which puts peakY near 46.5; adding 0.75 and
        // rounding down picks row 47. Full scale gives 18 and picks row 18.
        const int row = (int) std::floor (peakY + 0.75f);
        for (const int x : { 20, 54 })
            EXPECT_TRUE (near (image.getPixelAt (x, row), expected, 24)) << c.linear << " at " << x << "," << row
                                                                         << " " << image.getPixelAt (x, row).toDisplayString (true);
    }
}
