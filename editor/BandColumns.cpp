/*
 * Splits a control card into three equal band columns and an optional global column, and paints
 * their captions and separators. The constructor does all the arithmetic, so a page that builds it
 * with the same arguments for layout and for painting gets knobs and captions that line up.
 */
#include "editor/BandColumns.h"
#include "editor/theme/DrawingHelpers.h"
#include "editor/theme/Palette.h"

namespace kaldra
{
BandColumns::BandColumns (juce::Rectangle<int> controlArea, int marginX, int marginY, int globalMax)
{
    const int w = juce::jmax (controlArea.getWidth() - 2 * marginX, 0);
    const int h = juce::jmax (controlArea.getHeight() - 2 * marginY, 0);
    inner = { controlArea.getX() + marginX, controlArea.getY() + marginY, w, h };
    globalWidth = juce::jmin (w, globalMax);
    const int bands = w - globalWidth;
    const int gapBeforeGlobal = globalMax > 0 ? juce::jmin (bands, 8) : 0;
    // The global column is served first. A card 800 px wide with margins of 10 and a global column
    // of 90 leaves 690, then 666 after the gaps, so each band gets 222.
    bandsWidth = bands - gapBeforeGlobal - 16;
    bandWidth = bandsWidth / 3;
}

void BandColumns::paintGlobalTitle (juce::Graphics& g, int captionHeight, const juce::String& title) const
{
    drawCardTitle (g, { inner.getRight() - globalWidth, inner.getY(), globalWidth, captionHeight }, title, theme::textDim);
}

void BandColumns::paintCaptions (juce::Graphics& g, int captionHeight, juce::Colour colour) const
{
    for (int i = 0; i < 3; ++i)
        drawCardTitle (g, { x (i), inner.getY(), size (bandWidth), captionHeight }, bandName (i) + " band", colour);
}

void BandColumns::paintSeparators (juce::Graphics& g, int captionHeight) const
{
    const int top = inner.getY() + captionHeight;
    if (inner.getBottom() <= top)
        return;
    g.setColour (theme::line);
    for (int i = 1; i < 3; ++i)
        g.fillRect (x (i) - 4, top, 1, inner.getBottom() - top);
}

const juce::String& bandName (int band)
{
    static const juce::String names[] { "Low", "Mid", "High" };
    // An index outside 0..2 is clamped, so 7 gives "High".
    return names[juce::jlimit (0, 2, band)];
}
} // namespace kaldra
