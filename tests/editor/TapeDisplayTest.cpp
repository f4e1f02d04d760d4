/*
 * Checks the tape display's two plots, saturation on the left and tone on the right, against
 * formulas worked out here independently. Each curve is tested twice: the static function's value
 * in dB, then the painted line, found by colour in one pixel column and compared with the row that
 * satY or toneY predicts. The marker test sets heldLevel by hand and looks for the column holding
 * the most marker pixels.
 */
#include "DisplayProbe.h"
#include "editor/displays/TapeDisplay.h"
#include "editor/theme/Palette.h"
#include "engine/Parameters.h"

#include <cmath>
#include <complex>

using namespace kaldra;
using namespace kaldra::testing;

namespace
{
constexpr int W = 860, H = 448;
// The helpers below turn dB and Hz into pixels from these two areas, so they have to match the
// display's own layout at 860 x 448.
const juce::Rectangle<float> saturationPlot (12.0f, 28.0f, 332.0f, 408.0f);
const juce::Rectangle<float> tonePlot (362.0f, 28.0f, 486.0f, 408.0f);
constexpr double pi = 3.14159265358979323846;

// Maps -24..+6 dB over 332 px: 0 dB lands at 12 + 332 * 24 / 30 = 277.6. Unlike satY it doesn't
// clamp, so callers stay in range.
float satX (double db) { return saturationPlot.getX() + saturationPlot.getWidth() * (float) (db + 24.0) / 30.0f; }
float satY (double db) { return saturationPlot.getBottom() - saturationPlot.getHeight() * (float) (std::min (std::max (db, -24.0), 6.0) + 24.0) / 30.0f; }
// 12 dB over 408 px is 34 px per dB, with 0 dB at y 232; levels beyond 6 dB either way sit on the
// edge.
float toneY (double db) { return tonePlot.getBottom() - tonePlot.getHeight() * (float) (std::min (std::max (db, -6.0), 6.0) + 6.0) / 12.0f; }
// Logarithmic from 20 Hz to 20 kHz, a ratio of 1000. 1 kHz falls at x 637.2, so column 637.
int toneColumn (double hz) { return (int) std::floor (tonePlot.getX() + tonePlot.getWidth() * std::log (hz / 20.0) / std::log (1000.0)); }

// Evaluates the biquad on the unit circle, with z standing for one sample of delay. Dividing by
// the full denominator makes a common factor cancel, so the coefficients needn't be normalised by
// a0.
double magnitudeDb (double b0, double b1, double b2, double a0, double a1, double a2, double f, double fs)
{
    const std::complex<double> z = std::polar (1.0, -2.0 * pi * f / fs);
    return 20.0 * std::log10 (std::abs ((b0 + b1 * z + b2 * z * z) / (a0 + a1 * z + a2 * z * z)));
}

/** Head bump and roll-off straight from the cookbook, unnormalised. */
double expectedToneDb (double f, double bumpHz, double rollOffHz, double bumpDb, double fs)
{
    // The bell's gain at bumpHz is a squared, hence 40 rather than 20 in the exponent. Its Q is
    // 0.9.
    const double a = std::pow (10.0, bumpDb / 40.0), w0 = 2.0 * pi * bumpHz / fs, alpha = std::sin (w0) / (2.0 * 0.9);
    const double bell = magnitudeDb (1 + alpha * a, -2 * std::cos (w0), 1 - alpha * a, 1 + alpha / a, -2 * std::cos (w0), 1 - alpha / a, f, fs);
    // The corner is held below half the sample rate, where the filter would break down; at 88200
    // Hz the limit is 43218 Hz, so the speeds tested here don't reach it. Dividing by 1.2 means a
    // Q of 0.6.
    const double fc = std::min (rollOffHz, 0.49 * fs), w = 2.0 * pi * fc / fs, al = std::sin (w) / 1.2, c = std::cos (w);
    const double lowPass = magnitudeDb ((1 - c) / 2, 1 - c, (1 - c) / 2, 1 + al, -2 * c, 1 - al, f, fs);
    return bell + lowPass;
}

bool isTapeCurve (juce::Colour c) { return c.getRed() > 190 && c.getRed() - c.getBlue() > 120 && c.getGreen() > 80; }
bool isMarker (juce::Colour c) { return c.getRed() > 200 && c.getGreen() < 110; }

struct TapeFixture : ::testing::Test
{
    KaldraMasterProcessor processor;
    TapeDisplay display { &processor };
    // The tone test expects the painted curve to be the one for 88200 Hz, twice this rate.
    void SetUp() override { processor.publishedSampleRate.store (44100.0); }
};
} // namespace

TEST_F (TapeFixture, NoDriveIsFourTimesTanhOfAQuarter)
{
    setParameter (processor, ParamID::tapeDrive, 0.0f);
    const auto image = paintAt (display, W, H);
    for (double e = -22.0; e <= 5.0; e += 1.5)
    {
        // Close to linear when quiet and bending as it gets louder: 0 dB in gives 4 * tanh (0.25)
        // = 0.9797, or -0.18 dB.
        const double x = std::pow (10.0, e / 20.0), expected = 20.0 * std::log10 (4.0 * std::tanh (x / 4.0));
        EXPECT_NEAR (TapeDisplay::saturationDb ((float) e, 0.0f), expected, 1e-4) << e;
        const auto centre = columnCentre (image, (int) std::floor (satX (e)), (int) saturationPlot.getY(), (int) saturationPlot.getBottom(), isTapeCurve);
        ASSERT_TRUE (centre.has_value()) << e;
        // columnCentre counts in pixel rows, whose middles lie half a pixel below their index.
        EXPECT_NEAR (*centre + 0.5f, satY (expected), 1.5f) << e;
    }
}

TEST_F (TapeFixture, ToneCurvePerSpeedMatchesBellAndLowPass)
{
    const struct
    {
        int speed;
        double bumpHz, rollOffHz;
    } speeds[] = { { 0, 42, 12500 }, { 1, 62, 19000 }, { 2, 105, 27000 } };
    // At 100 the bump is 3 dB, the value passed to expectedToneDb below.
    setParameter (processor, ParamID::tapeBump, 100.0f);
    for (const auto& s : speeds)
    {
        setParameter (processor, ParamID::tapeSpeed, (float) s.speed);
        const auto image = paintAt (display, W, H);
        for (const double f : { 25.0, s.bumpHz, 150.0, 1000.0, 6000.0, 11000.0, 15000.0, 19000.0 })
        {
            const int column = toneColumn (f);
            // The probe reads the column's centre frequency.
            const double fc = 20.0 * std::pow (1000.0, (column + 0.5 - tonePlot.getX()) / tonePlot.getWidth());
            const double expected = expectedToneDb (fc, s.bumpHz, s.rollOffHz, 3.0, 88200.0);
            EXPECT_NEAR (TapeDisplay::toneDb (fc, s.speed, 100.0f, 88200.0), expected, 1e-6) << s.speed << " " << f;
            const auto centre = columnCentre (image, column, (int) tonePlot.getY(), (int) tonePlot.getBottom(), isTapeCurve);
            ASSERT_TRUE (centre.has_value()) << s.speed << " " << f;
            // At the slowest speed 19 kHz is already below -6 dB, so toneY expects the line on the
            // bottom edge there.
            EXPECT_NEAR (*centre + 0.5f, toneY (expected), 1.5f) << "speed " << s.speed << " at " << f << " Hz";
        }
    }
    // No bump: only the roll-off, flat through the middle.
    setParameter (processor, ParamID::tapeBump, 0.0f);
    // With 0 dB of gain the bell's numerator and denominator are equal, which leaves a low-pass
    // far below its 19 kHz corner.
    EXPECT_NEAR (TapeDisplay::toneDb (1000.0, 1, 0.0f, 88200.0), 0.0, 0.01);
}

TEST_F (TapeFixture, MarkerAtTheLoudestMoment)
{
    setParameter (processor, ParamID::tapeDrive, 0.0f);
    const struct
    {
        float held;
        float x;
    } cases[] = {
        { 0.0001f, -1.0f },                   // at the threshold: none
        { 0.001f, saturationPlot.getX() },    // -48 dB: clamped to the left edge
        { 0.25f, satX (0.0) },                // 4 x 0.25 = 0 dB at no drive
        { 10.0f, saturationPlot.getRight() }, // beyond +6 dB: the right edge
    };
    for (const auto& c : cases)
    {
        display.heldLevel = c.held;
        const auto image = paintAt (display, W, H);
        int best = -1, bestCount = 0;
        // Scans from the window's edge up to the tone plot, so a marker on either side edge of the
        // saturation plot is still found.
        for (int x = 0; x < (int) tonePlot.getX(); ++x)
        {
            const int n = countPixels (image, { x, (int) saturationPlot.getY(), 1, (int) saturationPlot.getHeight() }, isMarker);
            if (n > bestCount)
                bestCount = n, best = x;
        }
        if (c.x < 0.0f)
        {
            // A few stray pixels may match the marker's colour, but a marker line would fill far
            // more of a column.
            EXPECT_LT (bestCount, 10) << c.held;
            continue;
        }
        EXPECT_GT (bestCount, (int) saturationPlot.getHeight() / 2) << c.held;
        EXPECT_NEAR ((float) best + 0.5f, c.x, 1.0f) << c.held;
    }
}

TEST (TapeTone, NothingOverAPlotWithoutWidth)
{
    juce::Path path;
    TapeDisplay::traceTone (path, 1, 40.0f, 88200.0, { 10.0f, 10.0f, 0.0f, 100.0f });
    EXPECT_TRUE (path.isEmpty());
}
