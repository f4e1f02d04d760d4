/*
 * Turns linear peaks into two falling bars, their hold lines and a numeric maximum. Each setLevels
 * call is one time step: fall rates and hold are counted in calls, not in milliseconds, so the
 * ballistics change speed with the caller's rate. paint only reads the state that setLevels and
 * mouseDown leave behind.
 */
#include "editor/displays/LevelMeter.h"
#include "editor/theme/Palette.h"

#include <cmath>

namespace kaldra
{
float LevelMeter::toDb (float linear) noexcept
{
    // NaN fails the comparison; Inf is no level a meter can show.
    if (! (linear > 0.0f) || ! std::isfinite (linear))
        return floorDb;
    // Full scale gives 0 dB and 0.5 about -6; 0.000001 would be -120 and is raised to the floor.
    return juce::jmax (20.0f * std::log10 (linear), floorDb);
}

void LevelMeter::setLevels (float linearLeft, float linearRight)
{
    const float d[2] = { toDb (linearLeft), toDb (linearRight) };
    for (int c = 0; c < 2; ++c)
    {
        // A louder peak lifts the bar at once, otherwise it drops 1.2 dB: a bar at -10 that
        // receives -30 shows -11.2.
        level[c] = d[c] > level[c] ? d[c] : level[c] - 1.2f;
        // An equal peak counts as new too, so a steady tone keeps restarting the hold.
        if (d[c] >= peak[c])
        {
            peak[c] = d[c];
            holdCount[c] = holdCalls;
        }
        else
        {
            // A new peak stands for the next 44 calls, then falls 1.5 dB per call.
            if (holdCount[c]-- < 2)
                peak[c] -= 1.5f;
            // Stops the counter at -1, so a long quiet stretch cannot run it down to integer
            // overflow.
            holdCount[c] = juce::jmax (holdCount[c], -1);
        }
    }
    maximum = juce::jmax (maximum, d[0], d[1]);
    repaint();
}

void LevelMeter::mouseDown (const juce::MouseEvent&)
{
    maximum = floorDb;
    repaint();
}

void LevelMeter::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const float ch = juce::jmin (h, 16.0f), e = h - ch;
    g.setColour (theme::textDim);
    g.setFont (fonts.get (11.0f, true));
    g.drawText (caption, juce::Rectangle<float> (0.0f, 0.0f, w, ch), juce::Justification::centred, true);

    const float oh = juce::jmin (e, 18.0f);
    g.setColour (maximum > -0.1f ? theme::danger : theme::text);
    g.setFont (fonts.get (12.0f, true));
    const auto& text = readout.get (maximum, [] (float m) { return m <= -99.0f ? juce::String ("-inf") : juce::String (m, 1); });
    g.drawText (text, juce::Rectangle<float> (0.0f, ch + e - oh, w, oh), juce::Justification::centred, true);

    // At a height of 200 the caption ends at 16, the bars span 18 to 180 and the readout starts at
    // 182.
    const float top = ch + 2.0f, bh = juce::jmax (e - oh - 4.0f, 0.0f), bottom = top + bh;
    const float bw = (juce::jmax (w - 8.0f, 0.0f) - 4.0f) / 2.0f;
    // A meter narrower than 12 px has bars of negative width: a rounded rectangle would paint mirrored.
    if (! (bw > 0.0f) || ! (bh > 0.0f))
        return;

    for (int c = 0; c < 2; ++c)
    {
        const float x = 4.0f + (float) c * (bw + 4.0f);
        g.setColour (theme::surface);
        g.fillRoundedRectangle (x, top, bw, bh, 2.0f);

        // The bar covers -60 to 0 dB, so -15 dB fills three quarters and anything above 0 stops at
        // the top.
        const float y = bottom - bh * juce::jlimit (0.0f, 1.0f, (level[c] + 60.0f) / 60.0f);
        if (bottom - y > 0.0f)
        {
            // The gradient spans the whole bar, not the filled part, so a given level keeps its
            // colour as the bar moves.
            g.setGradientFill (juce::ColourGradient (theme::danger, x, top, theme::accent, x, bottom, false));
            g.fillRect (juce::Rectangle<float> (x, y, bw, bottom - y));
        }

        g.setColour (peak[c] > -0.1f ? theme::danger : theme::text);
        g.fillRect (juce::Rectangle<float> (x, bottom - bh * juce::jlimit (0.0f, 1.0f, (peak[c] + 60.0f) / 60.0f), bw, 1.5f));
    }
}
} // namespace kaldra
