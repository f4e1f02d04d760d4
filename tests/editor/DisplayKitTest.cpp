/*
 * Exercises helpers for drawing and dragging: the mapping between frequency and x on a logarithmic
 * axis, the writing of plain values to parameters, the gesture bracketing of a drag, and the
 * frequency grid. The axis cases use plots built by hand, the parameter cases run against the
 * "freq" and "amount" parameters of a TreeProcessor, and the grid is painted into an image and
 * read back pixel by pixel. The test cases share no state.
 */
#include "EditorTestSupport.h"
#include "editor/displays/DisplayKit.h"

#include <cmath>
#include <limits>

using namespace kaldra;
using kaldra::testing::GestureCounter;
using kaldra::testing::TreeProcessor;

TEST (FrequencyAxis, LogPositionsOverThreeDecades)
{
    // 20 Hz to 20 kHz over 600 px gives 200 px per decade, so 200 Hz lands at 8 + 200 = 208.
    // Frequencies under 20 Hz are not held at the plot's left edge: 1 Hz lands near x = -252.
    const juce::Rectangle<float> plot (8.0f, 6.0f, 600.0f, 200.0f);
    const struct
    {
        float f, x;
    } cases[] = {
        { 20.0f, 8.0f },
        { 20000.0f, 608.0f },
        { 200.0f, 208.0f },
        { 2000.0f, 408.0f },
        { 632.4555f, 308.0f },                                            // the geometric middle
        { 0.25f, 8.0f - 600.0f * std::log (20.0f) / std::log (1000.0f) }, // below 1 Hz counts as 1 Hz
        { 1.0f, 8.0f - 600.0f * std::log (20.0f) / std::log (1000.0f) },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (frequencyToX (c.f, plot), c.x, 1.0e-3f) << c.f;

    // The allowed error grows with f because a fixed error in x is a fixed ratio in frequency on a
    // logarithmic axis.
    for (const float f : { 20.0f, 55.0f, 1000.0f, 12345.0f, 20000.0f })
    {
        const auto back = xToFrequency (frequencyToX (f, plot), plot);
        ASSERT_TRUE (back.has_value());
        EXPECT_NEAR (*back, f, f * 1.0e-4f);
    }
}

TEST (FrequencyAxis, InverseRefusesPlotsWithoutWidthAndBadPositions)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // A zero width would divide by zero, and a width of 1e-30 turns an offset of 392 px into a
    // ratio of about 4e32, far beyond what the exponential can hold. The inverse has to come back
    // empty in such cases, not as NaN or infinity.
    const struct
    {
        juce::Rectangle<float> plot;
        float x;
    } cases[] = {
        { { 8.0f, 6.0f, 0.0f, 100.0f }, 8.0f },
        { { 8.0f, 6.0f, -5.0f, 100.0f }, 3.0f },
        { { 8.0f, 6.0f, 500.0f, 100.0f }, nan },
        { { 8.0f, 6.0f, 500.0f, 100.0f }, inf },
        { { 8.0f, 6.0f, 1.0e-30f, 100.0f }, 400.0f }, // would overflow to infinity
    };
    for (const auto& c : cases)
        EXPECT_FALSE (xToFrequency (c.x, c.plot).has_value()) << c.plot.toString() << " x " << c.x;
}

TEST (RealValueSetter, SnapsClampsAndIgnoresBadInput)
{
    TreeProcessor proc;
    auto* freq = proc.tree.getParameter ("freq");
    auto* amount = proc.tree.getParameter ("amount");
    // The stored column is the value after snapping and clamping: 33.3 moves up to 33.5, and 25000
    // stops at 20000.
    const struct
    {
        juce::RangedAudioParameter* p;
        float value, stored;
    } cases[] = {
        { freq, 25000.0f, 20000.0f },
        { freq, 5.0f, 20.0f },
        { freq, 440.4f, 440.0f },
        { amount, 33.3f, 33.5f },
        { amount, -4.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        setRealValueNotifyingHost (c.p, c.value);
        EXPECT_NEAR (c.p->convertFrom0to1 (c.p->getValue()), c.stored, 1.0e-3f) << c.value;
    }

    setRealValueNotifyingHost (amount, 60.0f);
    // Created after the 60 is written, so that write is not among the counted changes.
    GestureCounter counter (amount);
    setRealValueNotifyingHost (amount, std::numeric_limits<float>::quiet_NaN());
    setRealValueNotifyingHost (amount, std::numeric_limits<float>::infinity());
    setRealValueNotifyingHost (nullptr, 3.0f);
    EXPECT_EQ (counter.changes, 0);
    EXPECT_FLOAT_EQ (proc.tree.getRawParameterValue ("amount")->load(), 60.0f);
}

TEST (ParameterDragGesture, BracketsStepsAndEndsWhenDestroyed)
{
    TreeProcessor proc;
    auto* amount = proc.tree.getParameter ("amount");
    auto* freq = proc.tree.getParameter ("freq");
    GestureCounter amountGestures (amount), freqGestures (freq);

    {
        ParameterDrag drag;
        drag.set (10.0f); // not dragging yet: ignored
        EXPECT_EQ (amountGestures.changes, 0);

        drag.begin (amount);
        EXPECT_EQ (amountGestures.begins, 1);
        drag.set (20.0f);
        drag.set (std::numeric_limits<float>::quiet_NaN());
        drag.set (25.0f);
        // The 20 and the 25 count. The NaN between them is dropped without ending the drag.
        EXPECT_EQ (amountGestures.changes, 2);
        EXPECT_FLOAT_EQ (proc.tree.getRawParameterValue ("amount")->load(), 25.0f);

        // A new drag on another parameter closes the first.
        drag.begin (freq);
        EXPECT_EQ (amountGestures.ends, 1);
        EXPECT_EQ (freqGestures.begins, 1);
        drag.set (500.0f);
    }
    // Nothing called end() here: leaving the scope destroyed the drag, and that closed the gesture
    // on freq.
    EXPECT_EQ (freqGestures.ends, 1);

    ParameterDrag nothing;
    nothing.begin (nullptr);
    EXPECT_FALSE (nothing.isActive());
    nothing.end();
    EXPECT_EQ (amountGestures.begins, amountGestures.ends);
}

TEST (FrequencyGridDrawing, LinesOnlyWhenThePlotHasHeight)
{
    auto linePixels = [] (juce::Rectangle<float> plot) {
        juce::Image image (juce::Image::ARGB, 640, 220, true);
        {
            juce::Graphics g (image);
            drawFrequencyGrid (g, plot);
        }
        int n = 0;
        const int px = juce::roundToInt (frequencyToX (1000.0f, plot));
        for (int y = 0; y < 60; ++y) // above every label
            n += image.getPixelAt (px, y).getAlpha() > 0 ? 1 : 0;
        int anyLabel = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                anyLabel += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
        return std::make_pair (n, anyLabel);
    };
    const auto full = linePixels ({ 8.0f, 6.0f, 600.0f, 200.0f });
    // The plot starts at row 6, so of the 60 rows counted, rows 6 to 59 can hold the line: 54
    // pixels.
    EXPECT_GE (full.first, 54);
    const auto flat = linePixels ({ 8.0f, 100.0f, 600.0f, 0.0f });
    EXPECT_EQ (flat.first, 0);
    EXPECT_GT (flat.second, 0); // the labels are still drawn
}
