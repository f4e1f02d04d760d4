/*
 * Draws the tape stage as two plots side by side: the level curve of its saturation, and the
 * combined response of its bump and loss filters. Paint reads drive, bump and speed once, splits
 * the card and passes the values on to the two plot painters. The static functions hold the maths
 * and touch no component state, so curve and marker follow from their arguments alone. The marker
 * ties the left plot to the held level, converting it back to the input scale with the same drive
 * gain the curve uses.
 */
#include "editor/displays/TapeDisplay.h"
#include "editor/displays/DisplayKit.h"
#include "editor/theme/DrawingHelpers.h"
#include "editor/theme/Palette.h"
#include "engine/FilterKit.h"
#include "engine/KaldraMasterProcessor.h"
#include "engine/ModuleTypes.h"
#include "engine/Parameters.h"
#include "engine/TapeModule.h"

#include <cmath>
#include <complex>

namespace kaldra
{
namespace
{
    // This pair treats -100 dB as silence in both directions, so a gain of 0 never reaches the
    // logarithm.
    double dbToGain (double db) noexcept { return db <= -100.0 ? 0.0 : std::pow (10.0, db / 20.0); }
    double gainToDb (double gain) noexcept { return gain > 0.0 ? juce::jmax (20.0 * std::log10 (gain), -100.0) : -100.0; }
    // Drive adds 0.16 dB per percent: 50 % is 8 dB, a gain of about 2.51, and 100 % is 16 dB,
    // about 6.31.
    double inputGain (float drivePercent) noexcept { return dbToGain (drivePercent * 0.16); }

    const juce::String saturationTitle { "SATURATION" }, zeroDb { "0 dB" };
    const int toneLevels[] = { -3, 0, 3 };

    struct ToneFilters
    {
        BiquadCoefficients bump, loss;
    };

    // The same designs the tape stage runs, so the picture is what the audio gets.
    ToneFilters designTone (int speed, float bumpPercent, double stageRate) noexcept
    {
        // The bump grows by 0.03 dB per percent, reaching 3 dB at 100 %. The loss corner is held
        // below half the stage rate, where the filter design needs it.
        return { designBiquad (FilterType::bell, stageRate, TapeModule::bumpCentreHz (speed), 0.9, 0.03 * bumpPercent),
                 designBiquad (FilterType::highCut, stageRate, std::min (TapeModule::lossCornerHz (speed), 0.49 * stageRate), 0.6, 0.0) };
    }
} // namespace

TapeDisplay::TapeDisplay (KaldraMasterProcessor* owner) : processor (owner)
{
    // The saturation curve has 61 points, so 70 leaves some room; the tone curve takes one point
    // per 2 px.
    saturation.preallocateSpace (3 * 70);
    tone.preallocateSpace (3 * 1100);
}

float TapeDisplay::saturationDb (float inputDb, float drivePercent) noexcept
{
    const double g = inputGain (drivePercent);
    // Also true for a NaN gain, so a bad drive value gives -100 dB and the divisions by g are not
    // reached.
    if (! (g > 0.0))
        return -100.0f;
    const double bias = drivePercent * 0.0012, tb = std::tanh (bias), slope = 1.0 - tb * tb;
    const double x = dbToGain (inputDb);
    // Subtracting tb gives zero output for zero input, and dividing by the tanh slope at the bias
    // and by g / 4 gives quiet signals unity gain, so the curve starts on the diagonal. A 0 dB
    // input comes out at about -0.18 dB with drive 0 and about -5.6 dB with drive 100.
    const double y = std::abs ((std::tanh (0.25 * g * x + bias) - tb) / slope * 4.0 / g);
    return (float) gainToDb (y);
}

// Undoes the 0.25 * g scaling used in saturationDb. A held level of 0.25 marks 0 dB at drive 0 but
// -16 dB at drive 100.
float TapeDisplay::markerInputDb (float heldLinear, float drivePercent) noexcept
{
    const double g = inputGain (drivePercent);
    return g > 0.0 ? (float) gainToDb (heldLinear * 4.0 / g) : -100.0f;
}

double TapeDisplay::biquadDb (const BiquadCoefficients& c, double freqHz, double sampleRate) noexcept
{
    // z1 stands for one sample of delay at this frequency, so the fraction below is the filter's
    // transfer function on the unit circle, with its leading denominator coefficient taken as 1.
    const auto z1 = std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * freqHz / sampleRate);
    const auto z2 = z1 * z1;
    const double magnitude = std::abs ((c.b0 + c.b1 * z1 + c.b2 * z2) / (1.0 + c.a1 * z1 + c.a2 * z2));
    // The lower limit keeps a complete null at -180 dB instead of minus infinity.
    return 20.0 * std::log10 (juce::jmax (magnitude, 1.0e-9));
}

double TapeDisplay::toneDb (double freqHz, int speed, float bumpPercent, double stageRate) noexcept
{
    const auto filters = designTone (speed, bumpPercent, stageRate);
    // The filters act in series, so their gains multiply and their decibels add.
    return biquadDb (filters.loss, freqHz, stageRate) + biquadDb (filters.bump, freqHz, stageRate);
}

void TapeDisplay::traceTone (juce::Path& path, int speed, float bumpPercent, double stageRate, juce::Rectangle<float> plot)
{
    path.clear();
    const float width = plot.getWidth(), left = plot.getX(), bottom = plot.getBottom(), height = plot.getHeight();
    if (! (width > 0.0f) || ! (stageRate > 0.0))
        return;
    const int steps = (int) std::floor (width / 2.0f);
    for (int s = 0; s <= steps; ++s)
    {
        const float x = left + 2.0f * (float) s;
        const double f = 20.0 * std::pow (1000.0, (double) (x - left) / (double) width);
        // The steep loss roll-off soon leaves the ±6 dB range; clamped, it runs along the bottom
        // edge instead of below the plot.
        const float response = juce::jlimit (-6.0f, 6.0f, (float) toneDb (f, speed, bumpPercent, stageRate));
        const float y = bottom - height * (response + 6.0f) / 12.0f;
        if (s == 0)
            path.startNewSubPath (x, y);
        else
            path.lineTo (x, y);
    }
}

void TapeDisplay::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    theme::drawCard (g, getLocalBounds().toFloat(), 6.0f);

    const float iw = juce::jmax (w - 20.0f, 0.0f), ih = juce::jmax (h - 16.0f, 0.0f);
    const float drive = processor != nullptr ? processor->getParameterValue (ParamID::tapeDrive) : 0.0f;
    const float bump = processor != nullptr ? processor->getParameterValue (ParamID::tapeBump) : 0.0f;
    // Clamped to the three speeds before it selects a filter design or a title.
    const int speed = juce::jlimit (0, 2, processor != nullptr ? (int) processor->getParameterValue (ParamID::tapeSpeed) : 0);

    // The left plot takes 40 % of the width unless the height limits it. In a 620 x 196 component
    // iw is 600 and ih 180, so sw is 207, the gap 14 and the tone side gets 379 px.
    const float sw = juce::jmin (iw, juce::jmin (iw * 0.4f, ih * 1.15f));
    const float gap = juce::jmin (iw - sw, 14.0f);
    const float tx = 10.0f + sw + gap, tw = iw - sw - gap, th = juce::jmin (ih, 16.0f);

    g.setColour (theme::textDim);
    g.setFont (fonts.get (11.0f, true));
    g.drawText (saturationTitle, juce::Rectangle<float> (10.0f, 8.0f, sw, th), juce::Justification::centredLeft, true);
    const auto& title = toneTitle.get ((float) speed, [] (float s) {
        const int i = (int) s;
        return "TONE AT " + (i < tapeSpeedChoices.size() ? tapeSpeedChoices[i] : juce::String()).toUpperCase();
    });
    g.drawText (title, juce::Rectangle<float> (tx, 8.0f, tw, th), juce::Justification::centredLeft, true);

    const juce::Rectangle<float> plot (12.0f, 8.0f + th + 4.0f, juce::jmax (sw - 4.0f, 0.0f), juce::jmax (ih - th - 8.0f, 0.0f));
    paintSaturation (g, plot, drive);
    paintTone (g, { tx + 2.0f, plot.getY(), juce::jmax (tw - 4.0f, 0.0f), plot.getHeight() }, speed, bump);
}

void TapeDisplay::paintSaturation (juce::Graphics& g, juce::Rectangle<float> plot, float drive)
{
    g.setColour (theme::surface);
    g.fillRoundedRectangle (plot, 4.0f);

    const auto toX = [=] (float a) { return plot.getX() + plot.getWidth() * (a + 24.0f) / 30.0f; };
    // Only the vertical mapping clamps; x values from outside -24..+6 dB need their own limit, as
    // the marker has.
    const auto toY = [=] (float b) { return plot.getBottom() - plot.getHeight() * (juce::jlimit (-24.0f, 6.0f, b) + 24.0f) / 30.0f; };

    g.setColour (theme::line);
    // The diagonal is output equal to input, so the curve's distance below it is the level lost to
    // saturation.
    g.drawLine (toX (-24.0f), toY (-24.0f), toX (6.0f), toY (6.0f), 1.0f);
    const float x0 = (float) juce::roundToInt (plot.getX() + plot.getWidth() * 24.0f / 30.0f);
    g.fillRect (x0, plot.getY(), 1.0f, plot.getHeight());

    // Half-dB steps counted as integers so the last point lands on +6 dB.
    saturation.clear();
    for (int step = -48; step <= 12; ++step)
    {
        const float e = (float) step * 0.5f;
        const juce::Point<float> p (toX (e), toY (saturationDb (e, drive)));
        if (step == -48)
            saturation.startNewSubPath (p);
        else
            saturation.lineTo (p);
    }
    g.setColour (theme::moduleColours[ModuleType::tape]);
    g.strokePath (saturation, juce::PathStrokeType (2.2f));

    // Below this level the marker is hidden, so it does not rest on the left edge during silence.
    if (heldLevel > 0.0001f)
    {
        const float mx = juce::jlimit (plot.getX(), plot.getRight(), toX (markerInputDb (heldLevel, drive)));
        g.setColour (theme::danger.withAlpha ((juce::uint8) 0xcc));
        g.fillRect (mx - 1.0f, plot.getY(), 2.0f, plot.getHeight());
    }

    g.setColour (theme::textDim);
    g.setFont (fonts.get (10.0f, false));
    g.drawText (zeroDb, juce::Rectangle<float> (x0 - 30.0f, plot.getBottom() - 14.0f, 28.0f, 12.0f), juce::Justification::centredRight, true);
}

void TapeDisplay::paintTone (juce::Graphics& g, juce::Rectangle<float> plot, int speed, float bump)
{
    g.setColour (theme::surface);
    g.fillRoundedRectangle (plot, 4.0f);
    drawFrequencyGrid (g, plot, fonts.get (10.5f, false));

    const auto toY = [=] (float v) { return plot.getBottom() - plot.getHeight() * (v + 6.0f) / 12.0f; };
    if (plot.getWidth() > 0.0f)
    {
        for (const int v : toneLevels)
        {
            g.setColour (v == 0 ? theme::line : theme::line.withAlpha ((juce::uint8) 115));
            g.fillRect (plot.getX(), (float) juce::roundToInt (toY ((float) v)), plot.getWidth(), 1.0f);
        }
    }

    // Without a processor there is no sample rate to design for, so the plot keeps only its grid.
    if (processor == nullptr)
        return;
    // The filters are designed at twice the display rate, so the cap on the loss corner works out
    // at 0.98 of the display rate, far above the audible axis at usual rates.
    traceTone (tone, speed, bump, 2.0 * processor->displaySampleRate(), plot);
    g.setColour (theme::moduleColours[ModuleType::tape]);
    g.strokePath (tone, juce::PathStrokeType (2.2f));
}
} // namespace kaldra
