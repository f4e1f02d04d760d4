/*
 * Keeps the latest pair of peaks and paints a caption above two empty channel wells; new levels
 * trigger a repaint.
 */
#include "editor/displays/LevelMeter.h"
#include "editor/theme/DrawingHelpers.h"
#include "editor/theme/Palette.h"

namespace kaldra
{
void LevelMeter::setLevels (float linearLeft, float linearRight)
{
    lastLeft = linearLeft;
    lastRight = linearRight;
    repaint();
}

void LevelMeter::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const int ch = juce::jmin (h, 16);
    g.setColour (theme::textDim);
    g.setFont (juce::Font (11.0f, juce::Font::bold));
    g.drawText (caption, 0, 0, w, ch, juce::Justification::centred, true);

    // Leaves 4 pixels at each side and between the wells: a width of 40 gives two wells of 14, at
    // x 4 and 22.
    const int bw = (juce::jmax (w - 8, 0) - 4) / 2, bh = juce::jmax (h - ch - 4, 0);
    if (bw <= 0 || bh <= 0)
        return;
    g.setColour (theme::surface);
    for (int c = 0; c < 2; ++c)
        g.fillRoundedRectangle ((float) (4 + c * (bw + 4)), (float) (ch + 2), (float) bw, (float) bh, 2.0f);
}
} // namespace kaldra
