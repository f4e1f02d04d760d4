// Every display meets the smallest sizes a layout can give it: nothing crashes, and every
// path it builds has finite bounds (a NaN there would reach the rasteriser).
#include "EditorTestSupport.h"
#include "editor/displays/CrossoverDisplay.h"
#include "editor/displays/EqDisplay.h"
#include "editor/displays/LevelMeter.h"
#include "editor/displays/LoudnessPanel.h"
#include "editor/displays/LowEndDisplay.h"
#include "editor/displays/Vectorscope.h"
#include "editor/theme/Palette.h"
#include "engine/KaldraMasterProcessor.h"
#include "support/ProcessorHarness.h"

#include <cmath>

using namespace kaldra;

namespace
{
bool finiteBounds (const juce::Path& path)
{
    const auto b = path.getBounds();
    return std::isfinite (b.getX()) && std::isfinite (b.getY()) && std::isfinite (b.getWidth()) && std::isfinite (b.getHeight());
}
} // namespace

TEST (DisplaySizes, EveryDisplayPaintsFromZeroToThreePixels)
{
    KaldraMasterProcessor processor;
    kaldra::test::setPlain (processor, eqBandParamID (0, "on"), 1.0f);
    kaldra::test::setPlain (processor, eqBandParamID (0, "gain"), 6.0f);

    EqDisplay eq (processor);
    CrossoverDisplay crossover (processor, ParamID::dynXover1, ParamID::dynXover2, theme::moduleColours[2]);
    LevelMeter meter ("IN");
    LoudnessPanel panel;
    Vectorscope scope (processor);
    LowEndDisplay lowEnd (processor);

    meter.setLevels (1.0f, 0.5f);
    panel.integratedLufs = -8.0f;
    panel.truePeak = 0.95f;
    scope.left.fill (0.4f);
    scope.correlation = 0.5f;
    lowEnd.hasAnalysis = true;
    lowEnd.kickHz = 52.0f;
    int overlays = 0;
    crossover.bandOverlay = [&] (juce::Graphics& g, juce::Rectangle<float> r, int)
    {
        ++overlays;
        g.setColour (juce::Colours::red.withAlpha (0.2f));
        g.fillRect (r);
    };

    juce::Component* displays[] = { &eq, &crossover, &meter, &panel, &scope, &lowEnd };
    for (int w = 0; w <= 3; ++w)
        for (int h = 0; h <= 3; ++h)
            for (auto* d : displays)
            {
                d->setSize (w, h);
                juce::Image image (juce::Image::ARGB, 4, 4, true);
                juce::Graphics g (image);
                d->paintEntireComponent (g, false);

                // Below the width of their plots these draw no curve at all.
                EXPECT_TRUE (eq.sumCurve().isEmpty() && eq.selectedBandCurve().isEmpty()) << w << "x" << h;
                EXPECT_TRUE (finiteBounds (eq.sumCurve()) && finiteBounds (eq.selectedBandCurve()));
                // No meter trough, bar or peak line fits; only the caption and readout may show.
                if (d == &meter)
                    for (int y = 0; y < 4; ++y)
                        for (int x = 0; x < 4; ++x)
                            EXPECT_NE (image.getPixelAt (x, y), theme::surface) << w << "x" << h;
            }
    EXPECT_GT (overlays, 0);

    // Analyser paths at those sizes and the display's empty spectrum.
    for (int w = 0; w <= 3; ++w)
    {
        const juce::Rectangle<float> plot (8.0f, 6.0f, (float) w, 3.0f);
        const auto path = eq.inputAnalyser.createPath (plot, -90.0f, 0.0f, true);
        EXPECT_TRUE (finiteBounds (path)) << w;
        EXPECT_EQ (path.isEmpty(), w == 0) << w;
    }
}

TEST (DisplaySizes, NarrowMetersFillNoMirroredTroughs)
{
    // Narrower than 12 px the bars have negative width: nothing of the trough may appear.
    for (const int w : { 4, 8, 11 })
    {
        LevelMeter meter ("IN");
        meter.setSize (w, 200);
        meter.setLevels (1.0f, 1.0f);
        const auto image = kaldra::testing::snapshot (meter);
        for (int y = 20; y < 180; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0) << w << " at " << x << "," << y;
    }
}
