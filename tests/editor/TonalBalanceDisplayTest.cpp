/*
 * Paints the tonal balance display into an image and checks the pixels: where the dots land, which
 * colour they take and whether the hint shows without data. Verdict texts and row heights are
 * checked directly, without painting. The fixture writes octave powers straight into the display,
 * built from the processor's own target curve, so no audio has to run. The helpers at the top work
 * out the plot geometry separately from the display, so a layout change there has to be repeated
 * here.
 */
#include "DisplayProbe.h"
#include "editor/displays/TonalBalanceDisplay.h"
#include "editor/theme/Palette.h"

#include <cmath>

using namespace kaldra;
using namespace kaldra::testing;

namespace
{
constexpr int W = 860, H = 656;
constexpr float pw = 580, ih = 640, bottom = 8 + ih;
const float centres[10] = { 31.5f, 63.0f, 125.0f, 250.0f, 500.0f, 1000.0f, 2000.0f, 4000.0f, 8000.0f, 16000.0f };

float levelY (float db) { return bottom - ih * (db + 15.0f) / 30.0f; }
// Logarithmic axis with 20 Hz at x = 10 and 20 kHz at x = 590; 1000 Hz lands near x = 338.5.
float octaveX (int k) { return 10.0f + pw * std::log (centres[k] / 20.0f) / std::log (1000.0f); }

struct BalanceFixture : ::testing::Test
{
    // Must stay declared before the display, which is constructed with its address.
    KaldraMasterProcessor processor;
    TonalBalanceDisplay display { &processor };

    /** Powers whose levels sit `wanted` dB off the target, plus a common offset that must not matter. */
    void setDeviations (const float (&wanted)[10], int target = 0)
    {
        display.targetIndex = target;
        const auto curve = processor.getTargetCurve (target);
        for (int k = 0; k < 10; ++k)
            display.octavePower[k] = std::pow (10.0, ((double) curve[(size_t) k] + wanted[k] - 23.0) / 10.0);
        display.hasData = true;
    }
};

bool isDot (juce::Colour c) { return sameColour (c, theme::good, 6) || sameColour (c, theme::danger, 6); }

/** Centre of the dot pixels of one colour in a box around a point. */
juce::Point<float> dotCentre (const juce::Image& image, juce::Point<float> around, juce::Colour colour)
{
    double sx = 0, sy = 0;
    int n = 0;
    // The box can reach past the image: a dot at +15 dB sits at y = 8, so the scan starts at row
    // -1 and needs the bounds test.
    for (int y = (int) around.y - 9; y <= (int) around.y + 9; ++y)
        for (int x = (int) around.x - 9; x <= (int) around.x + 9; ++x)
            if (x >= 0 && y >= 0 && x < image.getWidth() && y < image.getHeight() && sameColour (image.getPixelAt (x, y), colour, 6))
            {
                sx += x + 0.5;
                sy += y + 0.5;
                ++n;
            }
    // Without a match the far-off point makes the caller's EXPECT_NEAR fail and avoids dividing by
    // zero.
    return n == 0 ? juce::Point<float> (-1000.0f, -1000.0f) : juce::Point<float> ((float) (sx / n), (float) (sy / n));
}
} // namespace

TEST_F (BalanceFixture, DotsShowDeviationsLinedUpInTheMiddleOctaves)
{
    // The middle four average 1 dB, so every dot is drawn 1 dB lower than asked.
    const float wanted[10] = { 6.0f, -2.0f, 2.0f, 0.0f, 1.0f, 2.0f, 1.0f, -5.0f, 9.0f, 25.0f };
    for (const int target : { 0, 4 })
    {
        setDeviations (wanted, target);
        const auto image = paintAt (display, W, H);
        for (int k = 0; k < 10; ++k)
        {
            // The 6 dB asked for becomes 5 and takes the danger colour, -2 becomes -3 and is still
            // good, and 25 becomes 24, which is clamped to the top edge.
            const float deviation = wanted[k] - 1.0f;
            const auto colour = std::abs (deviation) <= 3.0f ? theme::good : theme::danger;
            const juce::Point<float> expected (octaveX (k), levelY (juce::jlimit (-15.0f, 15.0f, deviation)));
            const auto found = dotCentre (image, expected, colour);
            EXPECT_NEAR (found.x, expected.x, 1.2f) << "octave " << k << " target " << target;
            // A dot on the top edge is cut by nothing, but the line's join can cover part of it.
            EXPECT_NEAR (found.y, expected.y, 1.2f) << "octave " << k << " target " << target;
        }
    }
}

TEST_F (BalanceFixture, ThreeDecibelsIsInRangeAndMoreIsNot)
{
    // Octaves 3 to 6 sum to zero here, so lining up shifts nothing and the wanted values are also
    // the drawn ones.
    const float wanted[10] = { 3.0f, 3.06f, 3.06f, 0.0f, 0.0f, -4.0f, 4.0f, 0.0f, -3.0f, -3.0f };
    setDeviations (wanted);
    const auto image = paintAt (display, W, H);
    const struct
    {
        int k;
        bool inRange;
    } dots[] = { { 0, true }, { 1, false }, { 5, false }, { 8, true } };
    for (const auto& d : dots)
    {
        const juce::Point<float> at (octaveX (d.k), levelY (wanted[d.k]));
        const auto colour = d.inRange ? theme::good : theme::danger;
        EXPECT_NEAR (dotCentre (image, at, colour).x, at.x, 1.5f) << d.k;
    }

    // The limit applies to the unrounded deviation, and values that round to zero are printed
    // without a sign.
    const struct
    {
        float dev;
        const char* text;
    } rows[] = {
        { 3.0f, "in range (+3.0 dB)" },
        { 3.06f, "3.1 dB too much" },
        { -4.0f, "4.0 dB too little" },
        { -3.0f, "in range (-3.0 dB)" },
        { 0.26f, "in range (+0.3 dB)" },
        { -0.03f, "in range (0.0 dB)" },
        { 0.03f, "in range (0.0 dB)" },
        { 20.0f, "20.0 dB too much" },
    };
    for (const auto& r : rows)
        EXPECT_EQ (TonalBalanceDisplay::verdictText (r.dev), juce::String (r.text)) << r.dev;
}

TEST (TonalBalanceRows, ShortPanelGivesTheLaterRowsLess)
{
    // The expected heights fit the smallest of 34, the space left, and a sixth of the space left
    // plus 6: 60 gives 16, the remaining 44 gives 13.33, and the last row takes the 2.58 left
    // over.
    const struct
    {
        float content;
        float heights[6];
    } cases[] = {
        { 614.0f, { 34, 34, 34, 34, 34, 34 } },
        { 60.0f, { 16.0f, 13.3333f, 11.1111f, 9.2593f, 7.7160f, 2.5802f } },
        { 10.0f, { 7.6667f, 2.3333f, 0, 0, 0, 0 } },
        { 0.0f, { 0, 0, 0, 0, 0, 0 } },
    };
    for (const auto& c : cases)
    {
        const auto heights = TonalBalanceDisplay::verdictRowHeights (c.content);
        float total = 0.0f;
        for (int r = 0; r < 6; ++r)
        {
            EXPECT_NEAR (heights[(size_t) r], c.heights[r], 1e-3f) << c.content << " row " << r;
            total += heights[(size_t) r];
        }
        EXPECT_LE (total, c.content + 1e-3f);
    }
}

TEST_F (BalanceFixture, WithoutDataNoDotsAndTheHint)
{
    display.hasData = false;
    const auto image = paintAt (display, W, H);
    EXPECT_EQ (countPixels (image, { 10, 8, (int) pw, (int) ih }, isDot), 0);

    // The hint sits in the panel's content below the title; a data paint has rows there instead.
    const juce::Rectangle<int> hint (610, 36, 230, 40);
    const auto textPixels = [&] (const juce::Image& i) { return countPixels (i, hint, is (theme::textDim, 40)); };
    EXPECT_GT (textPixels (image), 20);
    // Zero deviation everywhere puts the ten dots on the 0 dB line in the good colour.
    const float wanted[10] {};
    setDeviations (wanted);
    const auto withData = paintAt (display, W, H);
    EXPECT_EQ (countPixels (withData, { 10, 8, (int) pw, (int) ih }, is (theme::good, 6)) > 100, true);
    EXPECT_LT (textPixels (withData), textPixels (image));
}
