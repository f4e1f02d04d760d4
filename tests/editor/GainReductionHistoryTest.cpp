#include "DisplayProbe.h"
#include "editor/displays/GainReductionHistory.h"
#include "editor/theme/DrawingHelpers.h"
#include "editor/theme/Palette.h"

#include <limits>

using namespace kaldra;
using namespace kaldra::testing;

namespace
{
constexpr int W = 860, H = 448;
constexpr float pw = W - 20 - 30, ph = H - 16, top = 8, bottom = top + ph;

float levelY (float db) { return bottom - ph * (db + 48.0f) / 48.0f; }

/** Mean column index of the pixels of a row that differ from the same row of a reference image. */
float rowCentreOfChange (const juce::Image& image, const juce::Image& reference, int y)
{
    double sum = 0.0;
    int count = 0;
    for (int x = 0; x < image.getWidth(); ++x)
        if (! sameColour (image.getPixelAt (x, y), reference.getPixelAt (x, y), 0))
        {
            sum += x;
            ++count;
        }
    return count == 0 ? -1.0f : (float) (sum / count);
}

void fillOutput (GainReductionHistory& h, float db) { h.outputDb.fill (db); }
} // namespace

TEST (GainReductionHistory, OldestTickAtTheLeftAndOnePushShiftsByOne)
{
    GainReductionHistory history;
    fillOutput (history, -48.0f);
    history.writeIndex = 37;
    const auto flat = paintAt (history, W, H);

    const float tick = pw / 299.0f;
    const int row = juce::roundToInt (levelY (-12.0f)) + 20; // inside the spikes, clear of grid rows
    const struct
    {
        int age;
    } cases[] = { { 1 }, { 0 }, { 299 }, { 150 } };
    for (const auto& c : cases)
    {
        fillOutput (history, -48.0f);
        history.outputDb[(size_t) ((history.writeIndex + c.age) % 300)] = 0.0f;
        const auto spike = paintAt (history, W, H);
        // The triangle's apex sits at the tick's x; at this row it is narrow, so its centre is the apex
        // (pixel indices run half a pixel left of pixel centres; the left edge clips the oldest).
        const float expected = 10.0f + (float) c.age * tick - 0.5f;
        EXPECT_NEAR (rowCentreOfChange (spike, flat, row), expected, c.age == 0 ? 1.0f : 0.8f) << "age " << c.age;
    }

    // The feeder's push: write the newest into the oldest slot and advance. The second-oldest tick
    // becomes the oldest and moves one tick left.
    fillOutput (history, -48.0f);
    history.outputDb[(size_t) ((history.writeIndex + 1) % 300)] = 0.0f;
    const float before = rowCentreOfChange (paintAt (history, W, H), flat, row);
    history.outputDb[(size_t) history.writeIndex] = -48.0f;
    history.writeIndex = (history.writeIndex + 1) % 300;
    const float after = rowCentreOfChange (paintAt (history, W, H), flat, row);
    EXPECT_NEAR (before - after, tick, 1.0f);
}

TEST (GainReductionHistory, LevelsAndReductionsClampToThePlot)
{
    GainReductionHistory history;
    const auto empty = paintAt (history, W, H);
    const auto outputColour = overCard (theme::moduleColours[6], 89);
    const auto reductionColour = overCard (theme::danger, 140);

    const auto withOutput = [&] (float db) {
        GainReductionHistory h;
        h.outputDb.fill (db);
        return paintAt (h, W, H);
    };
    const auto withReduction = [&] (float db) {
        GainReductionHistory h;
        h.gainReductionDb.fill (db);
        return paintAt (h, W, H);
    };

    // Beyond the scale draws exactly what the scale's end draws.
    EXPECT_TRUE (imagesEqual (withOutput (3.0f), withOutput (0.0f)));
    EXPECT_TRUE (imagesEqual (withOutput (-60.0f), withOutput (-48.0f)));
    EXPECT_TRUE (imagesEqual (withOutput (-48.0f), empty));
    EXPECT_TRUE (imagesEqual (withReduction (-2.0f), withReduction (0.0f)));
    EXPECT_TRUE (imagesEqual (withReduction (0.0f), empty));
    EXPECT_TRUE (imagesEqual (withReduction (30.0f), withReduction (24.0f)));
    // A feed gone bad draws as nothing: no output, no reduction.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE (imagesEqual (withOutput (nan), empty));
    EXPECT_TRUE (imagesEqual (withReduction (nan), empty));

    // And the ends are where the scales say: output 0 dB reaches the top, 24 dB of reduction the bottom.
    EXPECT_TRUE (sameColour (withOutput (3.0f).getPixelAt (400, (int) top + 1), outputColour));
    EXPECT_TRUE (sameColour (withReduction (30.0f).getPixelAt (400, (int) bottom - 2), reductionColour));

    const struct
    {
        float db;
        int clearRow, filledRow;
    } levels[] = {
        { -12.0f, (int) levelY (-12.0f) - 4, (int) levelY (-12.0f) + 4 },
        { -30.0f, (int) levelY (-30.0f) - 4, (int) levelY (-30.0f) + 4 },
    };
    for (const auto& c : levels)
    {
        const auto image = withOutput (c.db);
        EXPECT_TRUE (sameColour (image.getPixelAt (400, c.clearRow), cardFill)) << c.db;
        EXPECT_TRUE (sameColour (image.getPixelAt (400, c.filledRow), outputColour)) << c.db;
    }
    // 6 dB of reduction hangs a quarter of the height.
    const auto quarter = withReduction (6.0f);
    EXPECT_TRUE (sameColour (quarter.getPixelAt (400, (int) (top + ph / 4) - 4), reductionColour));
    EXPECT_TRUE (sameColour (quarter.getPixelAt (400, (int) (top + ph / 4) + 4), cardFill));
}

TEST (GainReductionHistory, CeilingLineLiesInTheTopEighthAcrossItsRange)
{
    for (const float ceiling : { -6.0f, -3.0f, -0.3f, 0.0f })
    {
        GainReductionHistory history;
        history.ceilingDb = ceiling;
        const auto image = paintAt (history, W, H);
        const auto rows = columnExtent (image, 600, is (theme::warning));
        ASSERT_TRUE (rows.has_value()) << ceiling;
        EXPECT_EQ (rows->getStart(), juce::roundToInt (levelY (ceiling))) << ceiling;
        EXPECT_EQ (rows->getLength(), 0) << "a 1-px line";
        EXPECT_LE ((float) rows->getStart(), top + ph / 8.0f + 0.5f) << ceiling;
    }
}

TEST (GainReductionHistory, NarrowPlotDrawsNoLines)
{
    GainReductionHistory history;
    history.ceilingDb = -3.0f;
    history.outputDb.fill (0.0f);
    history.gainReductionDb.fill (10.0f);
    const auto image = paintAt (history, 50, H);

    juce::Image card (juce::Image::ARGB, 50, H, true);
    {
        juce::Graphics g (card);
        theme::drawCard (g, { 0.0f, 0.0f, 50.0f, (float) H }, 6.0f);
    }
    // Labels start at x 12; everything left of them must be the bare card.
    int changed = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 4; x < 12; ++x)
            changed += sameColour (image.getPixelAt (x, y), card.getPixelAt (x, y), 0) ? 0 : 1;
    EXPECT_EQ (changed, 0);
}
