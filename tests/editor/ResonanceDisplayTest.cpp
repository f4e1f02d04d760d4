#include "DisplayProbe.h"
#include "editor/displays/DisplayKit.h"
#include "editor/displays/ResonanceDisplay.h"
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

// Danger over the card keeps green and blue together; the module's orange does not.
bool isCut (juce::Colour c) { return c.getRed() - c.getGreen() > 80 && std::abs (c.getGreen() - c.getBlue()) < 25; }

struct ResonanceFixture : ::testing::Test
{
    KaldraMasterProcessor processor;
    ResonanceDisplay display { &processor };
    void range (float lo, float hi)
    {
        setParameter (processor, ParamID::resLo, lo);
        setParameter (processor, ParamID::resHi, hi);
    }
};
} // namespace

TEST_F (ResonanceFixture, RangeTintsTheSameColumnsInEitherOrder)
{
    range (1000.0f, 5000.0f);
    const auto ordered = paintAt (display, W, H);
    range (5000.0f, 1000.0f);
    const auto swapped = paintAt (display, W, H);
    EXPECT_TRUE (imagesEqual (ordered, swapped));

    // Row 300 is clear of text and guides; find where the tint starts and ends on it.
    const auto tint = overCard (theme::moduleColours[ModuleType::res], 0x12);
    const int row = 300;
    int first = -1, last = -1;
    for (int x = 0; x < W; ++x)
        if (sameColour (swapped.getPixelAt (x, row), tint, 1))
        {
            first = first < 0 ? x : first;
            last = x;
        }
    EXPECT_NEAR ((float) first, frequencyToX (1000.0f, plot), 1.5f);
    EXPECT_NEAR ((float) last + 1.0f, frequencyToX (5000.0f, plot), 1.5f);
}

TEST_F (ResonanceFixture, CutsHangFromTheTopThirtySixDecibelsDeep)
{
    const float guide12 = 6.0f + 12.0f * plot.getHeight() / 36.0f;
    display.cuts.fill (12.0f);
    const auto twelve = paintAt (display, W, H);
    EXPECT_TRUE (isCut (twelve.getPixelAt (400, (int) guide12 - 3)));
    EXPECT_FALSE (isCut (twelve.getPixelAt (400, (int) guide12 + 3)));

    // Three bins: the cut reaches the guide at their frequencies and nowhere far from them.
    display.cuts.fill (0.0f);
    display.cuts[59] = display.cuts[60] = display.cuts[61] = 12.0f;
    const auto one = paintAt (display, W, H);
    const int x = (int) frequencyToX (ResonanceDisplay::cutBinHz (60), plot);
    const auto extent = columnExtent (one, x, isCut);
    ASSERT_TRUE (extent.has_value());
    EXPECT_NEAR ((float) extent->getEnd(), guide12, 2.0f);
    EXPECT_FALSE (columnExtent (one, x - 60, isCut).has_value());

    // Deeper than the scale is not clamped.
    display.cuts.fill (50.0f);
    EXPECT_TRUE (isCut (paintAt (display, W, H).getPixelAt (400, (int) plot.getBottom() - 1)));
}

TEST_F (ResonanceFixture, NothingCutLeavesNoRedBelowTheTop)
{
    display.cuts.fill (0.0f);
    const auto image = paintAt (display, W, H);
    EXPECT_EQ (countPixels (image, { 8, 8, (int) plot.getWidth(), (int) plot.getHeight() - 2 }, isCut), 0);

    // A loud spectrum shows in the module colour, not as a cut.
    std::vector<float> left ((size_t) SpectrumAnalyser::fftSize), right ((size_t) SpectrumAnalyser::fftSize);
    for (size_t i = 0; i < left.size(); ++i)
        left[i] = right[i] = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * (double) i / 44100.0);
    display.analyser.analyse (left.data(), right.data());
    const auto withSpectrum = paintAt (display, W, H);
    EXPECT_EQ (countPixels (withSpectrum, { 8, 8, (int) plot.getWidth(), (int) plot.getHeight() - 2 }, isCut), 0);
    EXPECT_FALSE (imagesEqual (withSpectrum, image));
}
