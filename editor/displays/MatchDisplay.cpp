/*
 * Draws the Match EQ picture from data the processor owns: two learned 30-band curves and the
 * response of the equaliser built from them. Each paint first takes one locked copy of the curves
 * and flags into shown, then traces from that copy, so the order inside paint matters. The curves
 * and the correction share one ±18 dB plot and a log axis from 20 Hz to 20 kHz. The path members
 * are refilled on each paint to reuse their storage, and the tracing functions are separate from
 * the component so they can run without a processor.
 */
#include "editor/displays/MatchDisplay.h"
#include "editor/displays/DisplayKit.h"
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
    // The curves are traced against these limits, while paint's toY spells the same range out as
    // 18 and 36; change them together or the grid no longer fits the curves.
    constexpr float lowDb = -18.0f, highDb = 18.0f;
    const int levels[] = { -12, -6, 0, 6, 12 };
    // Paired with levels by index, so both arrays need the same length and order.
    const juce::String levelLabels[] = { "-12", "-6", "0", "+6", "+12" };

    /** Minus the mean of bands 9 to 21, so the curve's middle sits at 0 dB; bands that are not
        finite are left out of the mean. */
    float midBandOffset (const float* values) noexcept
    {
        float sum = 0.0f;
        int count = 0;
        for (int i = 9; i <= 21; ++i)
            if (std::isfinite (values[i]))
            {
                sum += values[i];
                ++count;
            }
        // Thirteen bands that all read -30 dB give +30, which lifts the curve onto the 0 dB line.
        // With no finite band the offset is 0 and the curve stays where it is.
        return count > 0 ? -sum / (float) count : 0.0f;
    }
} // namespace

// Expects numBands readable values and high above low, since the range is a divisor.
void traceBandCurve (juce::Path& path, const float* values, float offset, juce::Rectangle<float> plot, float low, float high)
{
    path.clear();
    for (int i = 0; i < MatchDisplay::numBands; ++i)
    {
        // Band 16 is 1 kHz and three bands make an octave: band 0 lies at about 24.8 Hz, band 19
        // at 2 kHz, and band 29 at about 20.16 kHz, a hair beyond the axis end at 20 kHz.
        const double f = 1000.0 * std::pow (2.0, (i - 16) / 3.0);
        const float x = plot.getX() + plot.getWidth() * (float) (std::log (juce::jmax (f, 1.0) / 20.0) / std::log (1000.0));
        // A band that is not finite (a state or analysis gone bad) draws on the bottom edge.
        const float level = juce::jlimit (low, high, finiteOr (offset + values[i], low));
        const float y = plot.getBottom() - plot.getHeight() * (level - low) / (high - low);
        if (i == 0)
            path.startNewSubPath (x, y);
        else
            path.lineTo (x, y);
    }
}

juce::Path bandCurvePath (const float* values, float offset, juce::Rectangle<float> plot, float low, float high)
{
    juce::Path path;
    traceBandCurve (path, values, offset, plot, low, high);
    return path;
}

MatchDisplay::MatchDisplay (KaldraMasterProcessor* owner) : processor (owner)
{
    // A path point takes three floats, so 3 * 32 covers the 30 bands. The correction has a point
    // every 2 px, so 1100 points last for a plot about 2200 px wide.
    referencePath.preallocateSpace (3 * 32);
    sourcePath.preallocateSpace (3 * 32);
    correction.preallocateSpace (3 * 1100);
}

// Returns references to function-local statics, so paint can ask on each call without building a
// string and the result stays valid afterwards.
const juce::String& MatchDisplay::statusText (bool referenceLearned, bool sourceLearned)
{
    static const juce::String both { "grey = reference   dashed = your track   orange = the correction being applied" },
        referenceOnly { "The reference is learned. Still needed: your track (play it and press Learn My Track)." },
        sourceOnly { "Your track is learned. Still needed: a reference (Capture Ref, or load a reference file)." },
        neither { "Nothing learned yet. Step 1: a reference. Step 2: your track." };
    if (referenceLearned && sourceLearned)
        return both;
    if (referenceLearned)
        return referenceOnly;
    return sourceLearned ? sourceOnly : neither;
}

void MatchDisplay::traceCorrection (juce::Path& path, const float* gainsDb, float amount, double sampleRate, juce::Rectangle<float> plot)
{
    path.clear();
    const float pw = plot.getWidth(), ph = plot.getHeight(), left = plot.getX(), bottom = plot.getBottom();
    // Written as a negated comparison so that a NaN width is turned away along with zero and
    // negative ones; the width is a divisor below.
    if (! (pw > 0.0f))
        return;
    // The bells are designed once for the whole curve; the loop then only evaluates them at each
    // frequency.
    const auto bells = MatchEqModule::designResponse (gainsDb, amount, sampleRate);
    // An 801 px plot gives 400 steps and 401 points, the last at 800 px, so an odd width ends 1 px
    // short.
    const int steps = (int) std::floor (pw / 2.0f);
    for (int s = 0; s <= steps; ++s)
    {
        const float x = left + 2.0f * (float) s;
        const double f = 20.0 * std::pow (1000.0, (double) (x - left) / (double) pw);
        const float d = juce::jlimit (lowDb, highDb, finiteOr ((float) MatchEqModule::responseDb (bells, f), 0.0f));
        const float y = bottom - ph * (d - lowDb) / (highDb - lowDb);
        if (s == 0)
            path.startNewSubPath (x, y);
        else
            path.lineTo (x, y);
    }
}

// Dereferences the processor unchecked, so paint calls it only after its null test.
void MatchDisplay::copyCurves()
{
    // A state load on the host's thread writes the curves and flags under this lock; drawing from
    // one copy keeps a paint from mixing two states.
    const juce::ScopedLock lock (processor->extraStateLock);
    std::copy (std::begin (processor->assistant.matchReference), std::end (processor->assistant.matchReference), shown.reference);
    std::copy (std::begin (processor->assistant.matchSource), std::end (processor->assistant.matchSource), shown.source);
    shown.hasReference = processor->assistant.hasMatchReference;
    shown.hasSource = processor->assistant.hasMatchSource;
}

void MatchDisplay::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    theme::drawCard (g, getLocalBounds().toFloat(), 6.0f);

    const float pw = juce::jmax (w - 16.0f, 0.0f), ph = juce::jmax (h - 12.0f, 0.0f), bottom = 6.0f + ph;
    const juce::Rectangle<float> plot (8.0f, 6.0f, pw, ph);
    // +18 dB maps to the top edge, 0 dB to the middle and -18 dB to the bottom.
    const auto toY = [=] (float v) { return bottom - ph * (v + 18.0f) / 36.0f; };

    drawFrequencyGrid (g, plot, fonts.get (10.5f, false));

    g.setFont (fonts.get (10.5f, false));
    for (size_t i = 0; i < std::size (levels); ++i)
    {
        const int v = levels[i];
        const float y = toY ((float) v);
        if (pw > 0.0f)
        {
            g.setColour (v == 0 ? theme::line : theme::line.withAlpha ((juce::uint8) 115));
            g.fillRect (8.0f, (float) juce::roundToInt (y), pw, 1.0f);
        }
        g.setColour (theme::textDim);
        g.drawText (levelLabels[i], juce::Rectangle<float> (8.0f + pw - 26.0f, y - 7.0f, 24.0f, 14.0f),
                    juce::Justification::centredRight, true);
    }

    if (processor != nullptr)
    {
        copyCurves();

        if (shown.hasReference)
        {
            // Each curve is centred by its own offset, so a loud reference and a quiet track are
            // compared by shape and not by level.
            traceBandCurve (referencePath, shown.reference, midBandOffset (shown.reference), plot, lowDb, highDb);
            g.setColour (theme::textDim.withAlpha ((juce::uint8) 0xbf));
            g.strokePath (referencePath, juce::PathStrokeType (1.4f));
        }

        if (shown.hasSource)
        {
            traceBandCurve (sourcePath, shown.source, midBandOffset (shown.source), plot, lowDb, highDb);
            const float dashes[] = { 5.0f, 4.0f };
            // The dashes come back as an outline, 5 px on and 4 px off, which is why the result is
            // filled and not stroked.
            juce::PathStrokeType (1.4f).createDashedStroke (dashedSource, sourcePath, dashes, 2);
            g.setColour (theme::text.withAlpha ((juce::uint8) 0xb2));
            g.fillPath (dashedSource);
        }

        if (shown.hasReference && shown.hasSource)
        {
            // The gains are fetched afresh for each paint, after the flags show that both curves
            // exist; the percent amount becomes a factor, so 50 gives 0.5.
            processor->chain.matchEq.copyPublishedGains (gains);
            const float amount = processor->getParameterValue (ParamID::matchAmount) * 0.01f;
            traceCorrection (correction, gains, amount, processor->displaySampleRate(), plot);
            const auto colour = theme::moduleColours[ModuleType::match];
            // With the module off the correction is still drawn, only fainter, so its shape can be
            // judged before switching it on.
            g.setColour (processor->isParameterOn (ParamID::matchOn) ? colour : colour.withAlpha ((juce::uint8) 115));
            g.strokePath (correction, juce::PathStrokeType (2.4f));
        }
    }

    g.setColour (theme::textDim);
    g.setFont (fonts.get (11.0f, false));
    // Without a processor both flags count as false, whatever shown holds, and the line reads as
    // nothing learned.
    g.drawText (statusText (shown.hasReference && processor != nullptr, shown.hasSource && processor != nullptr),
                juce::Rectangle<float> (14.0f, 12.0f, juce::jmax (pw - 12.0f, 0.0f), juce::jmin (juce::jmax (ph - 12.0f, 0.0f), 14.0f)),
                juce::Justification::centredLeft, true);
}
} // namespace kaldra
