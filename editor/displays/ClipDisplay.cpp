/*
 * Draws the clipper's transfer curve on the left and a scrolling bar history on the right. paint()
 * splits the card once and passes the sizes to paintCurve() and paintHistory(), so the two halves
 * fit together. The curve is computed anew in each paint from the current parameters, while the
 * bars come from the history ring as it stands. Nothing here asks for a repaint; the owner has to
 * do that after writing new values.
 */
#include "editor/displays/ClipDisplay.h"
#include "editor/theme/DrawingHelpers.h"
#include "editor/theme/Palette.h"
#include "engine/ClipperModule.h"
#include "engine/KaldraMasterProcessor.h"
#include "engine/ModuleTypes.h"
#include "engine/Parameters.h"

#include <cmath>

namespace kaldra
{
namespace
{
    // The two helpers share a floor of -100 dB: at or below it the gain is exactly 0, and a gain
    // of 0 turns back into -100 dB without taking the logarithm of 0.
    float dbToGain (float db) noexcept { return db <= -100.0f ? 0.0f : std::pow (10.0f, db / 20.0f); }
    float gainToDb (float gain) noexcept { return gain > 0.0f ? juce::jmax (20.0f * std::log10 (gain), -100.0f) : -100.0f; }

    const juce::String inCaption { "in (dBFS)" }, outCaption { "out" }, oneDb { "1 dB" }, threeDb { "3 dB" };
    const juce::String historyTitle { "AMOUNT CLIPPED (dB over ceiling, 0-6 dB)" };
    const juce::String advice { "Club masters often clip about 1 dB off the sharpest kick peaks so the limiter works less. "
                                "Past about 3 dB on sustained material the distortion becomes audible: let the limiter do the rest." };
} // namespace

// A line point takes three values in a path, a marker and two coordinates, so this leaves room for
// 260 points. The path is a member that each paint clears and fills again.
ClipDisplay::ClipDisplay()
{
    // 241 curve points, so painting never has to grow the path.
    curve.preallocateSpace (3 * 260);
}

// The limits are tested from the top down; the other way round, 1.5 would catch everything above 3
// as well. Exactly 3 dB is still warning, and exactly 1.5 dB keeps the module colour.
juce::Colour ClipDisplay::barColour (float overDb) noexcept
{
    if (overDb > 3.0f)
        return theme::danger;
    if (overDb > 1.5f)
        return theme::warning;
    return theme::moduleColours[ModuleType::clip];
}

void ClipDisplay::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    theme::drawCard (g, getLocalBounds().toFloat(), 6.0f);

    // The curve takes 45 % of the inner width but never more than the inner height. A 624 by 220
    // component gives iw = 600, ih = 200 and cw = 200, and the history then runs from x = 228 to
    // 612, 12 px short of the edge.
    const float iw = juce::jmax (w - 24.0f, 0.0f), ih = juce::jmax (h - 20.0f, 0.0f);
    const float cw = juce::jmin (iw, juce::jmin (iw * 0.45f, ih));
    paintCurve (g, cw, ih);
    paintHistory (g, cw, iw, ih);
}

void ClipDisplay::paintCurve (juce::Graphics& g, float cw, float ih)
{
    const float left = 18.0f, top = 16.0f;
    const float pw = juce::jmax (cw - 12.0f, 0.0f), ph = juce::jmax (ih - 12.0f, 0.0f), bottom = top + ph;
    // Both axes cover -18 to +6 dB, 24 dB in all, so 0 dB lies at 18 / 24, three quarters of the
    // way along. toY subtracts because y grows downwards.
    const auto toX = [=] (float v) { return left + pw * (v + 18.0f) / 24.0f; };
    const auto toY = [=] (float v) { return bottom - ph * (v + 18.0f) / 24.0f; };

    g.setColour (theme::line);
    for (const float v : { -18.0f, -12.0f, -6.0f, 0.0f, 6.0f })
    {
        if (ph > 0.0f)
            g.fillRect ((float) juce::roundToInt (toX (v)), top, 1.0f, ph);
        if (pw > 0.0f)
            g.fillRect (left, (float) juce::roundToInt (toY (v)), pw, 1.0f);
    }
    // With equal scales this diagonal is output equal to input, the reference against which the
    // curve's bend is seen.
    g.drawLine (left, bottom, left + pw, top, 1.0f);

    // Without a processor the grid and captions are still drawn, only the curve is missing.
    if (processor != nullptr)
    {
        const float driveGain = dbToGain (processor->getParameterValue (ParamID::clipDrive));
        const float ceilingGain = dbToGain (processor->getParameterValue (ParamID::clipCeiling));
        // Scales the parameter into the range used for shaping: 50 becomes 0.45 and 100 becomes
        // 0.9, which is also the upper limit.
        const float softness = juce::jlimit (0.0f, 0.9f, processor->getParameterValue (ParamID::clipSoft) * 0.009f);

        // The module's own law, so the picture is exactly what the audio gets. Whole tenths of a dB
        // are counted as integers so the last step lands on +6 dB.
        curve.clear();
        for (int tenth = -180; tenth <= 60; ++tenth)
        {
            const float u = (float) tenth * 0.1f;
            // shape() is fed linear gains, so each point goes from dB to gain, through the law,
            // and back to dB for the axis.
            const float out = gainToDb (ClipperModule::shape (dbToGain (u), driveGain, ceilingGain, softness));
            if (tenth == -180)
                curve.startNewSubPath (toX (u), toY (out));
            else
                curve.lineTo (toX (u), toY (out));
        }
        g.setColour (theme::moduleColours[ModuleType::clip]);
        g.strokePath (curve, juce::PathStrokeType (2.2f));
    }

    g.setColour (theme::textDim);
    g.setFont (fonts.get (10.5f, false));
    g.drawText (inCaption, juce::Rectangle<float> (left, bottom - 14.0f, pw, 14.0f), juce::Justification::centredRight, true);
    g.drawText (outCaption, juce::Rectangle<float> (left, top, pw, 14.0f), juce::Justification::centredLeft, true);
}

void ClipDisplay::paintHistory (juce::Graphics& g, float cw, float iw, float ih)
{
    const float hx = 28.0f + cw, hw = juce::jmax (iw - cw - 16.0f, 0.0f);
    const float adviceHeight = juce::jmin (ih, 54.0f);
    const float adviceTop = 10.0f + ih - adviceHeight;
    // The 54 px for the advice and 16 px for the title come off the height. With ih = 200 the bars
    // are 130 px high and end at y = 156, just where the advice block begins.
    const float barTop = 26.0f, bh = juce::jmax (ih - 54.0f - 16.0f, 0.0f), bb = barTop + bh;

    g.setColour (theme::textDim);
    g.setFont (fonts.get (11.0f, true));
    g.drawText (historyTitle, juce::Rectangle<float> (hx, 10.0f, hw, 16.0f),
                juce::Justification::centredLeft, true);

    g.setColour (theme::surface);
    g.fillRoundedRectangle (hx, barTop, hw, bh, 4.0f);

    const float bw = hw / (float) numBars;
    // Reading starts at the oldest slot, so time runs from left to right: with writeIndex 5 the
    // first bar is slot 5 and the last is slot 4. The clamp keeps the index inside the ring.
    const int start = juce::jlimit (0, numBars - 1, writeIndex);
    for (int i = 0; i < numBars; ++i)
    {
        const float u = history[(size_t) ((start + i) % numBars)];
        // Written as a negated test so that a NaN is skipped too; u <= 0 would let it through.
        if (! (u > 0.0f))
            continue;
        // Full height is 6 dB, so 1.5 dB fills a quarter. Larger values stop at the top, but their
        // colour still comes from the real amount.
        const float barHeight = juce::jlimit (0.0f, 1.0f, u / 6.0f) * bh;
        g.setColour (barColour (u));
        // Below a width of 240 px a slot is narrower than a pixel; the bars then stay 1 px wide
        // and overlap instead of fading.
        g.fillRect (hx + (float) i * bw, bb - barHeight, juce::jmax (bw, 1.0f), barHeight);
    }

    const auto guide = theme::text.withAlpha ((juce::uint8) 0x59);
    // One sixth and one half of the height are 1 dB and 3 dB on the 6 dB scale, so these divisors
    // must change together with the one used for the bars.
    const float y1 = (float) juce::roundToInt (bb - bh / 6.0f), y3 = (float) juce::roundToInt (bb - bh / 2.0f);
    g.setColour (guide);
    if (hw > 0.0f)
    {
        g.fillRect (hx, y1, hw, 1.0f);
        g.fillRect (hx, y3, hw, 1.0f);
    }
    g.setFont (fonts.get (10.0f, false));
    g.drawText (oneDb, juce::Rectangle<float> (hx + hw - 40.0f, y1 - 13.0f, 36.0f, 12.0f), juce::Justification::centredRight, true);
    g.drawText (threeDb, juce::Rectangle<float> (hx + hw - 40.0f, y3 - 13.0f, 36.0f, 12.0f), juce::Justification::centredRight, true);

    // The 8 px margin would make the height negative in a very low component, hence the floor of
    // 0.
    const auto adviceArea = juce::Rectangle<int> (juce::roundToInt (hx), juce::roundToInt (adviceTop + 4.0f),
                                                  juce::jmax (0, juce::roundToInt (hw)), juce::jmax (0, juce::roundToInt (adviceHeight - 8.0f)));
    g.setColour (theme::textDim);
    g.setFont (fonts.get (11.5f, false));
    g.drawFittedText (advice, adviceArea, juce::Justification::centredLeft, 3);
}
} // namespace kaldra
