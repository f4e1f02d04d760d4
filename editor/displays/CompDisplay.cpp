/*
 * Draws two pictures side by side on one card: the compressor's static input/output curve and the
 * recent gain reduction hanging from 0 dB. paint divides the width, draws the two titles and
 * passes one plot rectangle to both painters, so their tops and bottoms line up. The curve is
 * worked out from the processor's current parameters at paint time, while the reduction comes from
 * a ring that the owner fills. The paths, title and fonts are members so that repeated paints
 * reuse their storage.
 */
#include "editor/displays/CompDisplay.h"
#include "editor/theme/DrawingHelpers.h"
#include "editor/theme/Palette.h"
#include "engine/KaldraMasterProcessor.h"
#include "engine/ModuleTypes.h"
#include "engine/Parameters.h"

#include <cmath>

namespace kaldra
{
namespace
{
    // Read with the same index as the labels below, so both arrays need the same length and order.
    // The last level matches the 12 dB span of paintHistory's scale.
    const int reductionLevels[] = { 0, 3, 6, 9, 12 };
    const juce::String reductionLabels[] = { "-0", "-3", "-6", "-9", "-12" };
    const juce::String reductionTitle { "GAIN REDUCTION" };
} // namespace

CompDisplay::CompDisplay()
{
    // A path point takes three floats, a marker plus x and y: the curve's 97 points need 291. The
    // reduction outline has numTicks points plus its two top corners and the closing marker.
    curve.preallocateSpace (3 * 100);
    dashed.preallocateSpace (3 * 400);
    reduction.preallocateSpace (3 * (numTicks + 4));
}

float CompDisplay::kneeWidthDb (int model) noexcept
{
    return model == 0 ? 6.0f : (model == 1 ? 12.0f : 24.0f);
}

float CompDisplay::staticReductionDb (float inputDb, float thresholdDb, float ratio, float kneeDb) noexcept
{
    // Slope is the share of the overshoot that is removed. Within half a knee of the threshold a
    // parabola replaces the corner and meets both straight parts. At ratio 4 and knee 6, d = 0
    // gives 9 * 0.75 / 12 = 0.56 dB, and d = 3 gives 36 * 0.75 / 12 = 2.25 dB, the same as 3 *
    // 0.75. The ratio must not be zero and the knee must be above zero.
    const float d = inputDb - thresholdDb;
    const float slope = 1.0f - 1.0f / ratio;
    if (kneeDb >= 2.0f * std::abs (d))
        return (kneeDb * 0.5f + d) * (kneeDb * 0.5f + d) * slope / (2.0f * kneeDb);
    return d > 0.0f ? d * slope : 0.0f;
}

void CompDisplay::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    theme::drawCard (g, getLocalBounds().toFloat(), 6.0f);

    const float iw = juce::jmax (w - 20.0f, 0.0f), ih = juce::jmax (h - 16.0f, 0.0f);
    // The curve column takes 40 % of the inner width unless the height limits it. At 500 x 216, iw
    // = 480 and ih = 200, so cw = 192, the gap is 14 and gw = 274. Capping the gap at the
    // remaining width keeps gw from going negative.
    const float cw = juce::jmin (iw, juce::jmin (iw * 0.4f, ih * 1.15f));
    const float gap = juce::jmin (iw - cw, 14.0f);
    const float gx = 10.0f + cw + gap, gw = iw - cw - gap;
    const float th = juce::jmin (ih, 16.0f);

    const int model = processor != nullptr ? (int) processor->getParameterValue (ParamID::vcMode) : 0;
    // The clamped model index is the cache key, so the upper-case title is rebuilt only when the
    // model changes.
    const auto& title = curveTitle.get ((float) juce::jlimit (0, 2, model), [] (float m) {
        const int i = (int) m;
        return (i < vintageModelChoices.size() ? vintageModelChoices[i] : juce::String()).toUpperCase() + " CURVE";
    });
    g.setColour (theme::textDim);
    g.setFont (fonts.get (11.0f, true));
    g.drawText (title, juce::Rectangle<float> (10.0f, 8.0f, cw, th), juce::Justification::centredLeft, true);
    g.drawText (reductionTitle, juce::Rectangle<float> (gx, 8.0f, gw, th), juce::Justification::centredLeft, true);

    const juce::Rectangle<float> plot (12.0f, 8.0f + th + 4.0f, juce::jmax (cw - 4.0f, 0.0f), juce::jmax (ih - th - 8.0f, 0.0f));
    paintCurve (g, plot);
    paintHistory (g, gx, gw, plot);
}

void CompDisplay::paintCurve (juce::Graphics& g, juce::Rectangle<float> plot)
{
    g.setColour (theme::surface);
    g.fillRoundedRectangle (plot, 4.0f);

    const float pw = plot.getWidth(), ph = plot.getHeight(), top = plot.getY(), bottom = plot.getBottom();
    const auto toX = [=] (float v) { return 12.0f + pw * (v + 48.0f) / 48.0f; };
    // Output is clamped because a threshold below -48 dB can push the curve's first points under
    // the plot.
    const auto toY = [=] (float v) { return bottom - ph * (juce::jlimit (-48.0f, 0.0f, v) + 48.0f) / 48.0f; };

    g.setColour (theme::line);
    g.drawLine (12.0f, bottom, 12.0f + pw, top, 1.0f);

    if (processor == nullptr)
        return;
    const float thresholdDb = processor->getParameterValue (ParamID::vcThresh);
    const float ratio = processor->getParameterValue (ParamID::vcRatio);
    const float knee = kneeWidthDb ((int) processor->getParameterValue (ParamID::vcMode));
    const auto colour = theme::moduleColours[ModuleType::vc];

    const float tx = toX (thresholdDb);
    threshold.clear();
    threshold.startNewSubPath (tx, top);
    threshold.lineTo (tx, bottom);
    const float dashes[] = { 4.0f, 3.0f };
    // The dashed stroke is already an outline, which is why it is filled below and not stroked.
    juce::PathStrokeType (1.0f).createDashedStroke (dashed, threshold, dashes, 2);
    g.setColour (colour.withAlpha ((juce::uint8) 0xb2));
    g.fillPath (dashed);

    // Half-dB steps counted as integers so the last point lands on 0 dB.
    curve.clear();
    for (int step = -96; step <= 0; ++step)
    {
        const float in = (float) step * 0.5f;
        const float out = in - staticReductionDb (in, thresholdDb, ratio, knee);
        if (step == -96)
            curve.startNewSubPath (toX (in), toY (out));
        else
            curve.lineTo (toX (in), toY (out));
    }
    g.setColour (colour);
    g.strokePath (curve, juce::PathStrokeType (2.2f));
}

void CompDisplay::paintHistory (juce::Graphics& g, float gx, float gw, juce::Rectangle<float> curvePlot)
{
    const float left = gx + 2.0f, top = curvePlot.getY(), rh = curvePlot.getHeight();
    // The 26 px taken off the width hold the 2 px space and the 24 px labels to the right of the
    // plot.
    const float rw = juce::jmax (juce::jmax (gw - 4.0f, 0.0f) - 26.0f, 0.0f);
    g.setColour (theme::surface);
    g.fillRoundedRectangle (left, top, rw, rh, 4.0f);

    const auto toY = [=] (float r) { return top + rh * r / 12.0f; };
    g.setFont (fonts.get (10.5f, false));
    for (size_t i = 0; i < std::size (reductionLevels); ++i)
    {
        const float y = toY ((float) reductionLevels[i]);
        if (rw > 0.0f)
        {
            g.setColour (theme::line.withAlpha ((juce::uint8) 0x99));
            g.fillRect (left, (float) juce::roundToInt (y), rw, 1.0f);
        }
        g.setColour (theme::textDim);
        g.drawText (reductionLabels[i], juce::Rectangle<float> (left + rw + 2.0f, y - 7.0f, 24.0f, 14.0f),
                    juce::Justification::centredLeft, true);
    }

    // writeIndex is public, so it is clamped before it takes part in the ring index.
    const int start = juce::jlimit (0, numTicks - 1, writeIndex);
    reduction.clear();
    reduction.startNewSubPath (left, top);
    for (int i = 0; i < numTicks; ++i)
    {
        // Starting at the oldest entry puts time from left to right. Dividing by numTicks - 1
        // places the newest exactly on the right edge; values above 12 dB stay on the bottom edge.
        const float r = finiteOr (history[(size_t) ((start + i) % numTicks)], 0.0f);
        reduction.lineTo (left + (float) i * rw / (float) (numTicks - 1), top + rh * juce::jlimit (0.0f, 1.0f, r / 12.0f));
    }
    reduction.lineTo (left + rw, top);
    reduction.closeSubPath();
    g.setColour (theme::danger.withAlpha ((juce::uint8) 0x8c));
    g.fillPath (reduction);
}
} // namespace kaldra
