/*
 * Paints the ten-octave tone comparison in two halves, a plot on the left and a panel of six
 * verdicts on the right. The paint call copies the target curve under the processor's lock, turns
 * the band powers and that curve into level-independent deviations, and hands the same array to
 * both halves so that dots and words agree. Until hasData is set and a processor exists, the plot
 * keeps its grid and legend without a curve, and the panel shows a hint. The analysis fields are
 * read here but filled from outside.
 */
#include "editor/displays/TonalBalanceDisplay.h"
#include "editor/displays/DisplayKit.h"
#include "editor/PageReadouts.h"
#include "editor/theme/DrawingHelpers.h"
#include "editor/theme/Palette.h"
#include "engine/KaldraMasterProcessor.h"

#include <cmath>

namespace kaldra
{
namespace
{
    const int levels[] = { -12, -6, 0, 6, 12 };
    // Paired by index with levels, whose size drives the drawing loop, so both arrays must keep
    // the same length and order.
    const juce::String levelLabels[] = { "-12", "-6", "0", "+6", "+12" };
    const juce::String panelTitle { "YOUR MASTER vs. THE TARGET" };
    const juce::String emptyText { "Play your track. After a few seconds this shows where its tone sits against the target." };
    // Built once so that painting does not convert the names each time. The verdicts table is
    // constexpr, so it is ready before these strings are initialised.
    const juce::String rowNames[] = { TonalBalanceDisplay::verdicts[0].name, TonalBalanceDisplay::verdicts[1].name,
                                      TonalBalanceDisplay::verdicts[2].name, TonalBalanceDisplay::verdicts[3].name,
                                      TonalBalanceDisplay::verdicts[4].name, TonalBalanceDisplay::verdicts[5].name };
} // namespace

TonalBalanceDisplay::TonalBalanceDisplay (KaldraMasterProcessor* owner)
    : processor (owner), left ((size_t) bufferSize, 0.0f), right ((size_t) bufferSize, 0.0f)
{
    // A path point takes three values (marker, x, y), so the ten points of the curve need 30 of
    // these 48 and drawing it does not have to grow the path.
    line.preallocateSpace (3 * 16);
}

// Works on the difference between master and target in dB, then subtracts the mean difference of
// the 250 Hz to 2 kHz octaves. Playback level drops out: doubling each power raises each
// difference and the offset by about 3 dB alike. With middle differences of -30, -31, -29 and -30
// the offset is -30, so a sub octave at -25 reads +5 dB.
std::array<float, TonalBalanceDisplay::numOctaves> TonalBalanceDisplay::computeDeviations (const double (&powers)[numOctaves],
                                                                                           const std::array<float, numOctaves>& target) noexcept
{
    std::array<double, numOctaves> diff {};
    for (int k = 0; k < numOctaves; ++k)
    {
        // A power or target level that is not finite counts as silence or as a flat target.
        const double power = std::isfinite (powers[k]) ? juce::jmax (powers[k], 0.0) : 0.0;
        // The tiny added power keeps the logarithm finite; a silent octave comes out at -200 dB
        // before the target is subtracted.
        diff[(size_t) k] = 10.0 * std::log10 (power + 1.0e-20) - (double) finiteOr (target[(size_t) k], 0.0f);
    }
    // Indices 3 to 6 are the alignment octaves. Their deviations therefore average zero, and an
    // excess in one of them pushes the other nine down a little.
    const double offset = 0.25 * (diff[3] + diff[4] + diff[5] + diff[6]);
    std::array<float, numOctaves> deviation {};
    for (int k = 0; k < numOctaves; ++k)
        deviation[(size_t) k] = (float) (diff[(size_t) k] - offset);
    return deviation;
}

// A content height of 240 gives 34, 34, 34, 29, about 24.2 and about 20.1. The 34 px cap applies
// while at least 168 px remain. Once less than 7.2 px remain, a row takes the whole rest and later
// rows get zero, so the heights never add up to more than the content.
std::array<float, 6> TonalBalanceDisplay::verdictRowHeights (float contentHeight) noexcept
{
    // Each row takes at most a sixth of what is left plus 6 px, so a short panel squeezes the later rows.
    std::array<float, 6> heights {};
    float rem = juce::jmax (contentHeight, 0.0f);
    for (auto& height : heights)
    {
        height = juce::jmin (rem, juce::jmin (rem / 6.0f + 6.0f, 34.0f));
        rem -= height;
    }
    return heights;
}

// The limit is inclusive and tested before rounding, so 3.0 is in range while 3.04 reads "3.0 dB
// too much". Outside the range the sign is carried by the words: -4.5 becomes "4.5 dB too little".
juce::String TonalBalanceDisplay::verdictText (float deviationDb)
{
    if (std::abs (deviationDb) <= 3.0f)
        return "in range (" + signedGainText (deviationDb) + " dB)";
    return juce::String (std::abs (deviationDb), 1) + (deviationDb > 0.0f ? " dB too much" : " dB too little");
}

const juce::String& TonalBalanceDisplay::legendText()
{
    // Rebuilt only when the editor names another target.
    if (! legendBuilt || legendTarget != targetName)
    {
        legendTarget = targetName;
        legend = "Middle line = " + targetName + "   |   green band = within " + juce::String (3) + " dB of it";
        legendBuilt = true;
    }
    return legend;
}

void TonalBalanceDisplay::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    theme::drawCard (g, getLocalBounds().toFloat(), 6.0f);

    const float iw = juce::jmax (w - 20.0f, 0.0f), ih = juce::jmax (h - 16.0f, 0.0f);
    // The panel takes 32 % of the inner width up to 250 px, and the plot gets the rest after the
    // gap. At a width of 520 the inner width is 500, the panel 160 and the plot 330.
    const float sw = juce::jmin (iw, juce::jmin (iw * 0.32f, 250.0f));
    const float gap = juce::jmin (iw - sw, 10.0f);
    const juce::Rectangle<float> plot (10.0f, 8.0f, iw - sw - gap, ih);

    // Stays at zero without data; both paint halves repeat the same data test before they use it.
    std::array<float, numOctaves> deviation {};
    if (hasData && processor != nullptr)
    {
        {
            // A state load on the host's thread writes the captured curve under this lock.
            const juce::ScopedLock lock (processor->extraStateLock);
            // Copying into the member keeps the lock short, since the logarithms run after it is
            // released.
            shownTarget = processor->getTargetCurve (targetIndex);
        }
        deviation = computeDeviations (octavePower, shownTarget);
    }

    paintPlot (g, plot, deviation);
    paintPanel (g, { 10.0f + iw - sw, 8.0f, sw, ih }, deviation);
}

void TonalBalanceDisplay::paintPlot (juce::Graphics& g, juce::Rectangle<float> plot, const std::array<float, numOctaves>& deviation)
{
    const float pw = plot.getWidth(), ih = plot.getHeight(), bottom = plot.getBottom();
    // The axis spans 30 dB around the middle: in a 300 px plot one dB is 10 px, and +3 dB lies 180
    // px above the bottom.
    const auto toY = [=] (float v) { return bottom - ih * (v + 15.0f) / 30.0f; };

    drawFrequencyGrid (g, plot, fonts.get (10.5f, false));

    g.setColour (theme::withAlpha (theme::good, 0.16f));
    // The literal left edge of 10 here and below repeats the plot's x as paint sets it, so the two
    // must change together.
    g.fillRect (10.0f, toY (3.0f), pw, toY (-3.0f) - toY (3.0f));
    g.setColour (theme::withAlpha (theme::good, 0.7f));
    g.fillRect (10.0f, (float) juce::roundToInt (toY (3.0f)), pw, 1.0f);
    g.fillRect (10.0f, (float) juce::roundToInt (toY (-3.0f)), pw, 1.0f);

    g.setFont (fonts.get (10.5f, false));
    for (size_t i = 0; i < std::size (levels); ++i)
    {
        const int v = levels[i];
        const float y = toY ((float) v);
        if (pw > 0.0f)
        {
            g.setColour (v == 0 ? theme::line : theme::withAlpha (theme::line, 0.4f));
            g.fillRect (10.0f, (float) juce::roundToInt (y), pw, 1.0f);
        }
        g.setColour (theme::textDim);
        g.drawText (levelLabels[i], juce::Rectangle<float> (10.0f + pw - 26.0f, y - 7.0f, 24.0f, 14.0f),
                    juce::Justification::centredRight, true);
    }

    if (hasData && processor != nullptr)
    {
        // The x axis is logarithmic from 20 Hz to 20 kHz, a ratio of 1000; 1 kHz falls at about 57
        // % of the width. Clamping to ±15 dB affects the position alone, so an extreme octave
        // rests on the plot's edge while its colour still comes from the real deviation.
        juce::Point<float> points[numOctaves];
        for (int k = 0; k < numOctaves; ++k)
            points[k] = { 10.0f + pw * std::log (juce::jmax (octaveCentresHz[k], 1.0f) / 20.0f) / std::log (1000.0f),
                          toY (juce::jlimit (-15.0f, 15.0f, deviation[(size_t) k])) };

        line.clear();
        line.startNewSubPath (points[0]);
        for (int k = 1; k < numOctaves; ++k)
            line.lineTo (points[k]);
        g.setColour (theme::text);
        g.strokePath (line, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

        // The dots follow the curve so that they cover its joints.
        for (int k = 0; k < numOctaves; ++k)
        {
            const auto dot = juce::Rectangle<float> (10.0f, 10.0f).withCentre (points[k]);
            g.setColour (std::abs (deviation[(size_t) k]) <= 3.0f ? theme::good : theme::danger);
            g.fillEllipse (dot);
            g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x99));
            g.drawEllipse (dot, 1.0f);
        }
    }

    g.setColour (theme::textDim);
    g.setFont (fonts.get (11.0f, false));
    g.drawText (legendText(),
                juce::Rectangle<float> (16.0f, 14.0f, juce::jmax (pw - 12.0f, 0.0f), juce::jmin (juce::jmax (ih - 12.0f, 0.0f), 14.0f)),
                juce::Justification::centredLeft, true);
}

void TonalBalanceDisplay::paintPanel (juce::Graphics& g, juce::Rectangle<float> panel, const std::array<float, numOctaves>& deviation)
{
    g.setColour (theme::surface);
    g.fillRoundedRectangle (panel, 6.0f);

    auto content = juce::Rectangle<float> (panel.getX() + 10.0f, 16.0f, juce::jmax (panel.getWidth() - 20.0f, 0.0f),
                                           juce::jmax (panel.getHeight() - 16.0f, 0.0f));
    g.setColour (theme::textDim);
    g.setFont (fonts.get (11.0f, true));
    g.drawText (panelTitle, content.removeFromTop (juce::jmin (18.0f, content.getHeight())),
                juce::Justification::centredLeft, true);

    // Must match the test in paint, or the rows would report zero deviations as being in range.
    if (! (hasData && processor != nullptr))
    {
        g.setFont (fonts.get (12.0f, false));
        g.drawFittedText (emptyText,
                          content.getSmallestIntegerContainer(), juce::Justification::topLeft, 4);
        return;
    }

    const auto inRangeColour = juce::Colour::fromFloatRGBA (theme::good.getFloatRed() * 0.8333f, theme::good.getFloatGreen() * 0.8333f,
                                                            theme::good.getFloatBlue() * 0.8333f, theme::good.getFloatAlpha());
    const auto heights = verdictRowHeights (content.getHeight());
    for (size_t r = 0; r < heights.size(); ++r)
    {
        const auto& verdict = verdicts[r];
        auto row = content.removeFromTop (heights[r]);
        // Single-octave rows name the same index twice, so the mean is that octave itself. In a
        // pair the octaves can offset each other: +5 and -1 average +2, which reads as in range
        // although one dot is red.
        const float dev = (deviation[(size_t) verdict.first] + deviation[(size_t) verdict.second]) * 0.5f;

        g.setColour (theme::text);
        g.setFont (fonts.get (12.0f, true));
        // The name takes up to 16 px, and removeFromTop leaves the rest for the verdict: 18 px in
        // a full 34 px row, nothing in a squeezed one.
        g.drawText (rowNames[r], row.removeFromTop (juce::jmin (row.getHeight(), 16.0f)), juce::Justification::centredLeft, true);

        g.setColour (std::abs (dev) <= 3.0f ? inRangeColour : theme::danger);
        g.setFont (fonts.get (11.5f, false));
        g.drawText (verdictLines[r].get (dev, [] (float d) { return verdictText (d); }), row, juce::Justification::topLeft, true);
    }
}
} // namespace kaldra
