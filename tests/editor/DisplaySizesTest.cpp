// Every display meets the smallest sizes a layout can give it: nothing crashes, and every
// path it builds has finite bounds (a NaN there would reach the rasteriser).
#include "EditorTestSupport.h"
#include "FiniteGeometryContext.h"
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
#include <iterator>
#include <limits>

using namespace kaldra;
using kaldra::testing::FiniteGeometryContext;

namespace
{
// Checks the bounding box, which takes in all points of the path. An empty path has an empty box
// at zero and passes, so callers that care about emptiness test it separately.
bool finiteBounds (const juce::Path& path)
{
    const auto b = path.getBounds();
    return std::isfinite (b.getX()) && std::isfinite (b.getY()) && std::isfinite (b.getWidth()) && std::isfinite (b.getHeight());
}
} // namespace

TEST (DisplaySizes, EveryDisplayPaintsFromZeroToThreePixels)
{
    KaldraMasterProcessor processor;
    // Band 0 is switched on with 6 dB of gain, so the EQ has a curve that is not flat to draw when
    // there is room for it.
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
    // The counter shows that the crossover display really called the overlay at some of these
    // sizes; the check after the loops relies on it.
    crossover.bandOverlay = [&] (juce::Graphics& g, juce::Rectangle<float> r, int) {
        ++overlays;
        g.setColour (juce::Colours::red.withAlpha (0.2f));
        g.fillRect (r);
    };

    // The EQ display stands first, so by the time the other displays are painted it already has
    // the current size. The curve checks below run after every display and depend on that order.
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
                {
                    for (int y = 0; y < 4; ++y)
                        for (int x = 0; x < 4; ++x)
                            EXPECT_NE (image.getPixelAt (x, y), theme::surface) << w << "x" << h;
                }
            }
    EXPECT_GT (overlays, 0);

    // Analyser paths at those sizes and the display's empty spectrum.
    for (int w = 0; w <= 3; ++w)
    {
        // The plot keeps its left edge at 8 and takes widths of 0 to 3 px. Zero width must give an
        // empty path, while a single pixel is already enough for one that is not empty.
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
        // Rows 20 to 179 leave out the two ends of the 200 px meter, where text may be drawn. In
        // between every pixel must be fully transparent. ASSERT stops at the first painted pixel
        // instead of reporting thousands.
        for (int y = 20; y < 180; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0) << w << " at " << x << "," << y;
    }
}

TEST (DisplaySizes, NoCoordinateThatIsNotFiniteReachesTheRenderer)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    KaldraMasterProcessor processor;
    kaldra::test::setPlain (processor, eqBandParamID (0, "on"), 1.0f);
    kaldra::test::setPlain (processor, eqBandParamID (0, "gain"), 6.0f);

    EqDisplay eq (processor);
    CrossoverDisplay crossover (processor, ParamID::dynXover1, ParamID::dynXover2, theme::moduleColours[2]);
    LevelMeter meter ("IN");
    LoudnessPanel panel;
    Vectorscope scope (processor);
    LowEndDisplay lowEnd (processor);
    // Fills the rectangle it is given through the same graphics context, so a band rectangle that
    // is not finite would be counted as well.
    crossover.bandOverlay = [] (juce::Graphics& g, juce::Rectangle<float> r, int) {
        g.setColour (juce::Colours::red.withAlpha (0.2f));
        g.fillRect (r);
    };

    // What the editor and the pages write, first plain and then with values that are not finite.
    const auto plainData = [&] {
        meter.setLevels (0.9f, 0.5f);
        panel.integratedLufs = -8.0f;
        panel.truePeak = 0.95f;
        for (size_t i = 0; i < scope.left.size(); ++i)
        {
            scope.left[i] = 0.5f * std::sin (0.05f * (float) i);
            scope.right[i] = 0.5f * std::cos (0.05f * (float) i);
        }
        scope.correlation = 0.3f;
        std::fill (lowEnd.spectrumDb.begin(), lowEnd.spectrumDb.end(), -40.0f);
        lowEnd.hasAnalysis = true;
        lowEnd.kickHz = 52.0f;
    };
    // Writes just some of the entries, so bad values sit next to the finite ones plainData left
    // behind. It also sets fields that plainData does not restore, such as the short-term loudness
    // and the analyser levels, so the plain pass has to run first.
    const auto hostileData = [&] {
        meter.setLevels (nan, inf);
        panel.integratedLufs = nan;
        panel.shortTermLufs = inf;
        panel.momentaryLufs = -inf;
        panel.truePeak = inf;
        // The step is odd, so the index alternates between even and odd: 0 gets NaN, 3 gets
        // infinity, 6 gets NaN again. The steps of 5 and 7 below work the same way.
        for (size_t i = 0; i < scope.left.size(); i += 3)
        {
            scope.left[i] = i % 2 == 0 ? nan : inf;
            // Paired with the infinity on the left, this makes a sum of the two channels NaN
            // although neither sample is NaN.
            scope.right[i] = -inf;
        }
        scope.correlation = nan;
        for (size_t i = 0; i < lowEnd.spectrumDb.size(); i += 5)
            lowEnd.spectrumDb[i] = i % 2 == 0 ? nan : inf;
        lowEnd.subDb = nan;
        lowEnd.bassDb = inf;
        lowEnd.lowCorrelation = nan;
        lowEnd.punchDb = inf;
        lowEnd.kickHz = nan;
        for (auto* analyser : { &eq.inputAnalyser, &eq.outputAnalyser, &crossover.analyser })
            for (size_t i = 0; i < analyser->levels.size(); i += 7)
                analyser->levels[i] = i % 2 == 0 ? nan : inf;
    };

    // The sizes run from nothing at all, through thin strips in both directions, to 860 by 448,
    // which still fits the 900 by 460 image used below.
    const struct
    {
        int w, h;
    } sizes[] = { { 0, 0 }, { 1, 3 }, { 3, 1 }, { 3, 3 }, { 12, 16 }, { 40, 40 }, { 860, 448 }, { 426, 448 }, { 75, 322 }, { 174, 192 } };
    juce::Component* displays[] = { &eq, &crossover, &meter, &panel, &scope, &lowEnd };
    // Matched to displays by index, so both arrays must keep the same order or a failure names the
    // wrong display.
    const char* names[] = { "eq", "crossover", "meter", "panel", "scope", "low end" };
    for (const bool hostile : { false, true })
    {
        if (hostile)
            hostileData();
        else
            plainData();
        for (const auto& size : sizes)
            for (size_t d = 0; d < std::size (displays); ++d)
            {
                displays[d]->setSize (size.w, size.h);
                juce::Image image (juce::Image::ARGB, 900, 460, true);
                FiniteGeometryContext context (image);
                {
                    // The graphics object goes out of scope before the counters of the context are
                    // read.
                    juce::Graphics g (context);
                    displays[d]->paintEntireComponent (g, false);
                }
                EXPECT_EQ (context.nonFinite, 0) << names[d] << " at " << size.w << "x" << size.h << (hostile ? ", hostile data" : "");
                // Smaller displays may rightly draw nothing. From 40 px up, a display that painted
                // nothing would otherwise pass the check above without testing anything.
                if (size.w >= 40 && size.h >= 40)
                {
                    EXPECT_GT (context.calls, 0) << names[d]; // the check saw the paint at all
                }
            }
    }
}
