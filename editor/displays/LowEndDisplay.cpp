/*
 * Draws a low-frequency spectrum on a logarithmic 20 to 500 Hz axis beside a column of readouts,
 * and lets the user drag the crossover line. xForFrequency places the grid, zones and markers,
 * while mouseDrag and paintSpectrum run the same mapping backwards, so a change of axis must be
 * made in all three. Dragging depends on order: mouseMove sets hovering, mouseDown starts only
 * when it is set, and mouseUp ends the parameter change. The analysis values are only read here,
 * and hasAnalysis decides whether the readouts show them or a placeholder.
 */
#include "editor/displays/LowEndDisplay.h"
#include "editor/theme/DrawingHelpers.h"
#include "editor/theme/Palette.h"
#include "engine/KaldraMasterProcessor.h"

#include <cmath>

namespace kaldra
{
namespace
{
    const float gridFrequencies[] = { 20, 30, 40, 50, 60, 80, 100, 150, 200, 300, 400, 500 };
    const juce::String gridLabels[] = { "20", "30", "40", "50", "60", "80", "100", "150", "200", "300", "400", "500" };
    const char* const noteNames[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    const juce::String kickZoneText { "TYPICAL TECHNO KICK" };
    const juce::String subZoneText { "SUB" };
    const juce::String bassZoneText { "BASS / KICK BODY" };
    const juce::String kickTitle { "KICK FUNDAMENTAL" };
    const juce::String shareTitle { "SUB vs BASS ENERGY" };
    const juce::String monoTitle { "LOW END MONO (<150 Hz)" };
    const juce::String punchTitle { "PUNCH SHAPER ACTIVITY" };
    const juce::String noValue { "--" };
    // The axis spans a factor of 25, from 20 to 500 Hz.
    const float logAxis = std::log (25.0f);
    juce::Colour lowEndColour() noexcept { return theme::moduleColours[ModuleType::le]; }

    // An infinite frequency would pass the comparison with zero, hence the extra test; NaN already
    // fails the comparison.
    bool hasKick (const LowEndDisplay& d) noexcept { return d.hasAnalysis && d.kickHz > 0.0f && std::isfinite (d.kickHz); }
} // namespace

LowEndDisplay::LowEndDisplay (KaldraMasterProcessor& p)
    : processor (&p),
      fftBuffer ((size_t) fftSize * 2, 0.0f),
      spectrumDb ((size_t) numBins, -120.0f),
      crossoverParameter (p.parameters.getParameter (ParamID::leFreq))
{
}

LowEndDisplay::~LowEndDisplay() = default;

juce::Rectangle<float> LowEndDisplay::plotArea() const noexcept
{
    const float W = (float) getWidth(), H = (float) getHeight();
    // The 10 and 8 px offsets are repeated as literals in the paint methods and must change
    // together with these.
    return { 10.0f, 8.0f, juce::jmax (juce::jmax (W - infoWidth, 0.0f) - 20.0f, 0.0f), juce::jmax (H - 16.0f, 0.0f) };
}

float LowEndDisplay::xForFrequency (float f) const noexcept
{
    const auto plot = plotArea();
    // 100 Hz is ln 5 / ln 25 = 0.5, the middle of the plot. The lower bound of 1 keeps the
    // logarithm finite; frequencies under 20 Hz land left of the plot.
    return plot.getX() + plot.getWidth() * std::log (juce::jmax (f, 1.0f) / 20.0f) / logAxis;
}

float LowEndDisplay::markerFrequency() const noexcept
{
    // mouseMove and paintMarkers check the parameter for null before they come here.
    return parameterRealValue (crossoverParameter);
}

juce::String LowEndDisplay::keyText (float hz)
{
    if (! (hz > 0.0f) || ! std::isfinite (hz))
        return {};
    // Rounds to the nearest semitone, numbered so that 440 Hz is 69: 55 Hz gives 33. The limits
    // keep extreme input within a small integer range.
    const int n = juce::roundToInt (juce::jlimit (-1000.0, 1000.0, 12.0 * std::log2 (hz / 440.0) + 69.0));
    // 33 leaves 9 after whole octaves and 33 / 12 - 1 is 1, so 55 Hz reads A1. Adding 12 before
    // the last modulo keeps the table index from going negative: -3 becomes 9.
    return juce::String (noteNames[(n - 12 * (n / 12) + 12) % 12]) + juce::String (n / 12 - 1);
}

LowEndDisplay::Verdict LowEndDisplay::monoVerdict (float c) noexcept
{
    // Static, so the strings are built on the first call and not on each paint.
    static const juce::String safe { "Mono-safe for club subs" }, wide { "Wide bass: will cancel in mono" },
        some { "Some stereo in the lows" };
    if (c > 0.9f)
        return { safe, theme::accent };
    if (c < 0.7f)
        return { wide, theme::danger };
    // Takes everything from 0.7 to 0.9, both limits included.
    return { some, theme::warning };
}

float LowEndDisplay::subShare() const noexcept
{
    if (! hasAnalysis)
        return 0.0f;
    // This is sub power over the sum of both powers, written with the dB difference alone: equal
    // levels give 0.5, and a sub 10 dB above the bass gives 1 / 1.1, about 0.91.
    const float share = 1.0f / (std::pow (10.0f, -(subDb - bassDb) / 10.0f) + 1.0f);
    return std::isfinite (share) ? juce::jlimit (0.0f, 1.0f, share) : 0.0f;
}

//==============================================================================
void LowEndDisplay::mouseMove (const juce::MouseEvent& e)
{
    // The line is 2 px wide, so the pointer may be up to 8 px off and still catch it.
    const bool near = crossoverParameter != nullptr && std::abs (e.position.x - xForFrequency (markerFrequency())) < 8.0f;
    // Repaints only when the state flips, not on each pointer move.
    if (near != hovering)
    {
        hovering = near;
        repaint();
    }
    setMouseCursor (hovering ? juce::MouseCursor::LeftRightResizeCursor : juce::MouseCursor::NormalCursor);
}

void LowEndDisplay::mouseDown (const juce::MouseEvent&)
{
    // Relies on the last mouseMove; a press away from the line leaves dragging false, and
    // mouseDrag then does nothing.
    if (! hovering)
        return;
    dragging = true;
    dragParameter.begin (crossoverParameter);
}

void LowEndDisplay::mouseDrag (const juce::MouseEvent& e)
{
    const auto plot = plotArea();
    if (! dragging || ! (plot.getWidth() > 0.0f))
        return;
    // The inverse of xForFrequency: halfway across the plot gives 20 * 5 = 100 Hz. The zero-width
    // test above protects the division.
    const float f = 20.0f * std::pow (25.0f, (e.position.x - plot.getX()) / plot.getWidth());
    // A pointer far outside can push the power to infinity, and that position is skipped. Others
    // are held to 60 to 250 Hz, so the left edge at 20 Hz sets 60.
    if (std::isfinite (f))
        dragParameter.set (juce::jlimit (60.0f, 250.0f, f));
    repaint();
}

void LowEndDisplay::mouseUp (const juce::MouseEvent&)
{
    // Runs after each press, also one that missed the line and began no change.
    dragParameter.end();
    dragging = false;
}

//==============================================================================
void LowEndDisplay::paint (juce::Graphics& g)
{
    const auto plot = plotArea();
    theme::drawCard (g, getLocalBounds().toFloat(), 6.0f);
    // The order sets the layering: the spectrum covers the grid, and the crossover and kick lines
    // stay visible on top of both.
    paintGrid (g, plot);
    paintSpectrum (g, plot);
    paintMarkers (g, plot);
    paintInfo (g);
}

void LowEndDisplay::paintGrid (juce::Graphics& g, juce::Rectangle<float> plot)
{
    const float ph = plot.getHeight(), bottom = plot.getBottom();
    const auto x = [this] (float f) { return xForFrequency (f); };
    g.setFont (fonts.get (10.5f, false));
    for (size_t i = 0; i < std::size (gridFrequencies); ++i)
    {
        const float xf = x (gridFrequencies[i]);
        g.setColour (theme::withAlpha (theme::line, 0.6f));
        if (ph > 0.0f)
            g.fillRect (juce::Rectangle<float> ((float) juce::roundToInt (xf), 8.0f, 1.0f, ph));
        g.setColour (theme::textDim);
        g.drawText (gridLabels[i], juce::Rectangle<float> (xf - 15.0f, bottom - 14.0f, 30.0f, 12.0f), juce::Justification::centred, true);
    }

    g.setColour (theme::withAlpha (theme::warning, 0.1f));
    g.fillRect (juce::Rectangle<float> (x (50.0f), 8.0f, x (62.0f) - x (50.0f), ph));
    g.setColour (theme::withAlpha (theme::warning, 0.7f));
    g.setFont (fonts.get (10.5f, true));
    // The zone is narrow, about 40 px in a 600 px plot, so the caption gets 50 px more on either
    // side.
    g.drawText (kickZoneText, juce::Rectangle<float> (x (50.0f) - 50.0f, 10.0f, x (62.0f) - x (50.0f) + 100.0f, 12.0f),
                juce::Justification::centred, true);
    g.setColour (theme::withAlpha (theme::textDim, 0.8f));
    g.drawText (subZoneText, juce::Rectangle<float> (x (20.0f), bottom - 30.0f, x (60.0f) - x (20.0f), 12.0f), juce::Justification::centred, true);
    g.drawText (bassZoneText, juce::Rectangle<float> (x (60.0f), bottom - 30.0f, x (250.0f) - x (60.0f), 12.0f),
                juce::Justification::centred, true);
}

void LowEndDisplay::paintSpectrum (juce::Graphics& g, juce::Rectangle<float> plot)
{
    // Cleared before the early return, so no curve from an earlier size stays in the member.
    spectrumPath.clear();
    const float pw = plot.getWidth(), ph = plot.getHeight(), bottom = plot.getBottom();
    // Without width the axis is 25^(0/0); a bin width the page has not set yet reads no bins.
    if (! (pw > 0.0f) || ! (binHz > 0.0f) || ! std::isfinite (binHz))
        return;

    // One point per 1.5 px: a 600 px plot gets 401, the last one exactly on its right edge.
    const int points = (int) std::floor (pw / 1.5f) + 1;
    spectrumPath.preallocateSpace (3 * (points + 3));
    spectrumPath.startNewSubPath (10.0f, bottom);
    for (int k = 0; k < points; ++k)
    {
        const float x = 10.0f + 1.5f * (float) k;
        // Turns the pixel into a fractional bin. With a binHz of 3, 100 Hz is bin 33.33, so the
        // level is bin 33 plus a third of the step to bin 34.
        const double b = juce::jlimit (0.0, (double) numBins, 20.0 * std::pow (25.0, (x - 10.0) / pw) / binHz);
        // Stopping at numBins - 2 keeps the read of i + 1 inside the array; bin 0 is left out.
        const int i = juce::jlimit (1, numBins - 2, (int) b);
        const float t = (float) juce::jlimit (0.0, 1.0, b - i);
        const float level = spectrumDb[(size_t) i] + (spectrumDb[(size_t) i + 1] - spectrumDb[(size_t) i]) * t;
        // -84 dB is the bottom and -6 dB the top, so -45 dB sits halfway.
        const float y = bottom - ph * (level + 84.0f) / 78.0f;
        spectrumPath.lineTo (x, std::isfinite (y) ? juce::jlimit (8.0f, bottom, y) : bottom);
    }
    spectrumPath.lineTo (10.0f + pw, bottom);
    spectrumPath.closeSubPath();

    g.setColour (lowEndColour().withAlpha ((juce::uint8) 64));
    g.fillPath (spectrumPath);
    g.setColour (lowEndColour());
    g.strokePath (spectrumPath, juce::PathStrokeType (1.4f));
}

void LowEndDisplay::paintMarkers (juce::Graphics& g, juce::Rectangle<float> plot)
{
    const float ph = plot.getHeight(), bottom = plot.getBottom();
    if (crossoverParameter != nullptr)
    {
        const float fc = markerFrequency(), xc = xForFrequency (fc);
        // dragging counts too, so the line stays highlighted when the pointer outruns it.
        g.setColour (hovering || dragging ? theme::text : lowEndColour().brighter (0.3f));
        g.fillRect (juce::Rectangle<float> (xc - 1.0f, 8.0f, 2.0f, ph));
        g.setFont (fonts.get (11.0f, true));
        g.drawText (markerText.get (fc, [] (float f) { return "Low End below " + juce::String (juce::roundToInt (f)) + " Hz"; }),
                    juce::Rectangle<float> (xc + 4.0f, 26.0f, 160.0f, 14.0f), juce::Justification::centredLeft, true);
    }

    // The line starts at 44 to stay below the zone caption and the crossover text; in a lower plot
    // it would run upwards.
    if (hasKick (*this) && bottom > 44.0f)
    {
        const float xk = xForFrequency (kickHz);
        kickLine.clear();
        kickLine.startNewSubPath (xk, 44.0f);
        kickLine.lineTo (xk, bottom);
        const float dashes[] = { 3.0f, 3.0f };
        // The result is the outline of the dashes, which is why it is filled and not stroked.
        juce::PathStrokeType (1.2f).createDashedStroke (kickDashes, kickLine, dashes, 2);
        g.setColour (theme::text);
        g.fillPath (kickDashes);
    }
}

void LowEndDisplay::paintInfo (juce::Graphics& g)
{
    const float W = (float) getWidth(), H = (float) getHeight();
    // A component narrower than infoWidth gives the whole width to this column.
    const float ix = W - juce::jmin (W, infoWidth) + 10.0f, iw = juce::jmax (juce::jmin (W, infoWidth) - 20.0f, 0.0f);
    float rowY = 8.0f, left = juce::jmax (H - 16.0f, 0.0f);
    // Hands out rows from the top, so the order of the calls is the layout. All rows and gaps add
    // up to 222 px, 238 with the margins; once the space is used up the remaining rows have no
    // height.
    const auto nextRow = [&] (float height) {
        const float h = juce::jmin (height, left);
        const juce::Rectangle<float> row (ix, rowY, iw, h);
        rowY += h;
        left -= h;
        return row;
    };
    const auto text = [this, &g] (const juce::String& s, juce::Rectangle<float> row, juce::Colour colour, float size, bool bold) {
        g.setColour (colour);
        g.setFont (fonts.get (size, bold));
        g.drawText (s, row, juce::Justification::centredLeft, true);
    };
    const auto bar = [&g] (juce::Rectangle<float> row, float fraction, juce::Colour colour) {
        if (row.getWidth() <= 0.0f || row.getHeight() <= 0.0f)
            return;
        g.setColour (theme::surface);
        g.fillRoundedRectangle (row, 3.0f);
        // There is no upper limit here: both callers pass fractions already held between 0 and 1.
        const float w = juce::jmax (row.getWidth() * fraction, 0.0f);
        if (w > 0.0f)
        {
            g.setColour (colour);
            g.fillRoundedRectangle (row.withWidth (w), 3.0f);
        }
    };

    const bool kick = hasKick (*this);
    text (kickTitle, nextRow (16.0f), theme::textDim, 11.0f, true);
    // 0 stands for no kick, so the cached text falls back to the placeholder when a kick is lost.
    text (kickText.get (kick ? kickHz : 0.0f, [] (float hz) { return hz > 0.0f ? juce::String (hz, 1) + " Hz" : juce::String ("--"); }),
          nextRow (30.0f), theme::text, 24.0f, true);
    text (keyLine.get (kick ? kickHz : 0.0f, [] (float hz) { return hz > 0.0f ? "Key of kick: " + keyText (hz) : juce::String(); }),
          nextRow (18.0f), theme::warning, 12.0f, true);
    nextRow (10.0f);

    const float share = subShare();
    text (shareTitle, nextRow (16.0f), theme::textDim, 11.0f, true);
    bar (nextRow (14.0f), share, lowEndColour());
    // -1 lies outside the range of a share, which keeps a missing analysis apart from a real 0%. A
    // share of 0.91 reads 91% and 9%.
    text (shareText.get (hasAnalysis ? share : -1.0f, [] (float s) {
        if (s < 0.0f)
            return juce::String ("--");
        return "Sub " + juce::String (juce::roundToInt (s * 100.0f)) + "%  /  bass "
             + juce::String (juce::roundToInt ((1.0f - s) * 100.0f)) + "%";
    }),
          nextRow (18.0f), theme::text, 11.0f, false);
    nextRow (8.0f);

    const float correlation = std::isfinite (lowCorrelation) ? lowCorrelation : 1.0f;
    const auto verdict = monoVerdict (correlation);
    text (monoTitle, nextRow (16.0f), theme::textDim, 11.0f, true);
    // Correlation runs from -1 to 1, so 0 fills half the bar and 0.7 fills 85%.
    bar (nextRow (14.0f), juce::jlimit (0.0f, 1.0f, (correlation + 1.0f) / 2.0f), verdict.colour);
    text (hasAnalysis ? verdict.text : noValue, nextRow (18.0f), verdict.colour, 11.5f, true);
    nextRow (8.0f);

    text (punchTitle, nextRow (16.0f), theme::textDim, 11.0f, true);
    // A value that is not finite is shown as 0.0 dB.
    text (punchText.get (punchDb, [] (float dB) { return juce::String (std::isfinite (dB) ? dB : 0.0f, 1) + " dB"; }),
          nextRow (20.0f), theme::text, 14.0f, true);
}
} // namespace kaldra
