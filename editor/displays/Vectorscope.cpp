/*
 * Draws stereo frames as dots rotated by 45 degrees into mid and side, folded into an upper half
 * disc, with a centre-based correlation bar below. Each paint derives the layout from the
 * component's size, finds one scale from the loudest finite sample, and then places the dots with
 * both. The sample arrays and the correlation are read as they stand, so they must not be written
 * while a paint runs.
 */
#include "editor/displays/Vectorscope.h"
#include "editor/theme/DrawingHelpers.h"
#include "editor/theme/Palette.h"
#include "engine/ModuleTypes.h"

#include <cmath>

namespace kaldra
{
namespace
{
    const juce::String leftLabel { "L" }, rightLabel { "R" }, correlationLabel { "Correlation" };
} // namespace

Vectorscope::Vectorscope (KaldraMasterProcessor& p) : processor (&p)
{
    // Paint draws every second frame, so this reserves room for the largest possible number of
    // dots.
    dotList.ensureStorageAllocated (numFrames / 2);
}

// At 400 by 300 the bar strip is 376 by 22 at y 272 and the scope area 380 by 246. The diameter is
// then 0.95 times the smaller of 393.6 and 380, which is 361. A very small component gives zero
// sizes instead of negative ones.
Vectorscope::Geometry Vectorscope::geometry() const noexcept
{
    const float W = (float) getWidth(), H = (float) getHeight(), strip = juce::jmin (H, 34.0f);
    Geometry g;
    g.barStrip = { 12.0f, H - strip + 6.0f, juce::jmax (W - 24.0f, 0.0f), juce::jmax (strip - 12.0f, 0.0f) };
    g.scopeArea = { 10.0f, 10.0f, juce::jmax (W - 20.0f, 0.0f), juce::jmax (H - strip - 20.0f, 0.0f) };
    const float D = 0.95f * juce::jmin (1.6f * g.scopeArea.getHeight(), g.scopeArea.getWidth());
    g.radius = D / 2.0f;
    // The box is half as high as it is wide, so D / 4 centres it before the shift down by 0.12 D.
    g.box = { g.scopeArea.getCentreX() - g.radius, g.scopeArea.getCentreY() - D / 4.0f + 0.12f * D, D, D / 2.0f };
    g.base = { g.scopeArea.getCentreX(), g.box.getY() + D / 2.0f };
    return g;
}

// The factor 0.7 fits a full mono peak into the disc: equal channels at the peak give a mid of
// 1.414 times it, which lands at 0.99 of the radius. Peaks below 0.25 share one scale, so quiet
// material looks small instead of being blown up.
float Vectorscope::dotScale (float radius) const noexcept
{
    float peak = 0.0001f;
    for (size_t i = 0; i < (size_t) numFrames; ++i)
    {
        // One bad sample must not shrink the picture to a point.
        if (std::isfinite (left[i]))
            peak = juce::jmax (peak, std::abs (left[i]));
        if (std::isfinite (right[i]))
            peak = juce::jmax (peak, std::abs (right[i]));
    }
    return radius / juce::jmax (peak, 0.25f) * 0.7f;
}

// The sign mirrors frames with a negative mid, so a frame and its inverse share one dot. At scale
// 140 both (0.5, 0) and (-0.5, 0) land 49.5 px left of and 49.5 px above the base. No bottom test
// is needed because the mid's absolute value keeps dots at or above the base line.
std::optional<juce::Point<float>> Vectorscope::placeDot (float l, float r, float scale, const Geometry& g) noexcept
{
    const float m = (l + r) * 0.70710677f, s = (l - r) * 0.70710677f;
    const float sign = m < 0.0f ? -1.0f : 1.0f;
    const float y = g.base.y - std::abs (m) * scale, x = g.base.x - sign * s * scale;
    // Written so that NaN positions fail every test.
    if (y >= g.box.getY() - 2.0f && x > g.box.getX() - 2.0f && x < g.box.getRight() + 2.0f)
        return juce::Point<float> (x, y);
    return std::nullopt;
}

void Vectorscope::paint (juce::Graphics& g)
{
    theme::drawCard (g, getLocalBounds().toFloat(), 6.0f);
    const auto geo = geometry();
    const float r = geo.radius, cx = geo.base.x, cy = geo.base.y;

    outline.clear();
    if (r > 0.0f)
    {
        // Angles run clockwise from twelve o'clock, so this sweep is the upper half. The spokes
        // near ±45 degrees are where a signal in one channel alone falls.
        outline.addCentredArc (cx, cy, r, r, 0.0f, -juce::MathConstants<float>::halfPi, juce::MathConstants<float>::halfPi, true);
        for (const float a : { -0.785f, 0.0f, 0.785f })
        {
            outline.startNewSubPath (cx, cy);
            outline.lineTo (cx + r * std::sin (a), cy - r * std::cos (a));
        }
    }
    g.setColour (theme::line);
    g.strokePath (outline, juce::PathStrokeType (1.0f));

    g.setColour (theme::textDim);
    g.setFont (fonts.get (10.5f, false));
    g.drawText (leftLabel, juce::Rectangle<float> (cx - 0.74f * r - 14.0f, cy - 0.74f * r - 16.0f, 14.0f, 12.0f), juce::Justification::centred, true);
    g.drawText (rightLabel, juce::Rectangle<float> (cx + 0.74f * r, cy - 0.74f * r - 16.0f, 14.0f, 12.0f), juce::Justification::centred, true);

    const float scale = dotScale (r);
    dotList.clear(); // keeps its storage
    for (size_t i = 0; i < (size_t) numFrames; i += 2)
        if (const auto dot = placeDot (left[i], right[i], scale, geo))
            dotList.addWithoutMerging ({ dot->x, dot->y, 1.6f, 1.6f });
    g.setColour (theme::moduleColours[ModuleType::img].withAlpha ((juce::uint8) 140));
    g.fillRectList (dotList);

    const auto& strip = geo.barStrip;
    const float by = strip.getY(), bh = strip.getHeight(), bw = strip.getWidth();
    // The track starts at x 82, after the label. A strip 376 px wide gives a track of 282 px, and
    // a narrow one gives zero, which also makes the bar's two ends equal and suppresses it.
    const float T = juce::jmax (juce::jmax (12.0f + bw - 82.0f, 0.0f) - 24.0f, 0.0f);
    if (T > 0.0f && bh > 0.0f)
    {
        g.setColour (theme::surface);
        g.fillRoundedRectangle (82.0f, by, T, bh, 3.0f);
    }
    // The bar and the number both use this value, so a correlation that is not finite shows as
    // 0.00 with no bar. On a 282 px track, 0.5 fills from 223 to 293.5, and -0.5 fills leftwards
    // to 152.5.
    const float c = std::isfinite (correlation) ? juce::jlimit (-1.0f, 1.0f, correlation) : 0.0f;
    const float xc = 82.0f + T / 2.0f, xv = 82.0f + (c + 1.0f) / 2.0f * T;
    if (bh > 4.0f && xv != xc)
    {
        g.setColour (c >= 0.0f ? theme::accent : theme::danger);
        g.fillRect (juce::Rectangle<float> (juce::jmin (xc, xv), by + 2.0f, std::abs (xv - xc), bh - 4.0f));
    }

    g.setColour (theme::textDim);
    g.setFont (fonts.get (11.0f, false));
    g.drawText (correlationLabel, juce::Rectangle<float> (12.0f, by, 68.0f, bh), juce::Justification::centredLeft, true);
    g.drawText (correlationText.get (c, [] (float v) { return juce::String (v, 2); }),
                juce::Rectangle<float> (12.0f + bw - 30.0f, by, 30.0f, bh), juce::Justification::centredRight, true);
}
} // namespace kaldra
