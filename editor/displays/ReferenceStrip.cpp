/*
 * Paints the reference track's overview as bars and turns mouse positions into seek requests.
 * Painting and seeking both check the track flag first, and without a processor or track the strip
 * shows a hint and ignores the mouse. A seek only leaves a position in an atomic of the processor;
 * the bars change colour once the play position read in paint has moved.
 */
#include "editor/displays/ReferenceStrip.h"
#include "editor/theme/Palette.h"
#include "engine/KaldraMasterProcessor.h"

#include <cmath>

namespace kaldra
{
namespace
{
    const juce::String noTrackText { "No reference track loaded" };
} // namespace

// A 206 px strip has 200 usable px, so x = 103 gives 0.5. Drags beyond the ends clamp to 0 or 1,
// and the divisor is at least 1 for very narrow strips.
float ReferenceStrip::seekPosition (float x, float width) noexcept
{
    const float position = (x - 3.0f) / juce::jmax (width - 6.0f, 1.0f);
    return std::isfinite (position) ? juce::jlimit (0.0f, 1.0f, position) : 0.0f;
}

void ReferenceStrip::seekTo (const juce::MouseEvent& e)
{
    if (processor == nullptr || ! processor->referenceTrack.hasReferenceTrack.load())
        return;
    // The exchange replaces a request still waiting, so during a fast drag the latest position
    // wins.
    processor->referenceTrack.referenceSeekRequest.exchange (seekPosition (e.position.x, (float) getWidth()));
}

void ReferenceStrip::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    g.setColour (theme::darkBody);
    g.fillRoundedRectangle (0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), 4.0f);

    if (processor == nullptr || ! processor->referenceTrack.hasReferenceTrack.load())
    {
        g.setColour (theme::darkText.withAlpha ((juce::uint8) 0x8c));
        g.setFont (fonts.get (11.0f, false));
        g.drawText (noTrackText, juce::Rectangle<float> (8.5f, 0.5f, juce::jmax (w - 17.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f)),
                    juce::Justification::centredLeft, true);
        return;
    }

    const float pw = juce::jmax (w - 7.0f, 0.0f), ph = juce::jmax (h - 7.0f, 0.0f);
    const auto& overview = processor->referenceTrack.referenceOverview;
    const int n = (int) overview.size();
    const float played = processor->referenceTrack.referencePlayPosition.load();
    if (n > 0)
    {
        // Bars are at least 1 px wide, so with more entries than pixels they overlap instead of
        // vanishing.
        const float centre = ph * 0.5f + 3.5f, barWidth = juce::jmax (pw / (float) n, 1.0f);
        const auto grey = theme::control.withAlpha ((juce::uint8) 0xb2);
        for (int i = 0; i < n; ++i)
        {
            // A float file can carry NaN peaks; they draw as silence.
            const float value = overview[(size_t) i];
            // The square root lifts quiet passages: a peak of 0.25 fills half the height and 0.01
            // a tenth.
            const float a = std::sqrt (std::isfinite (value) ? juce::jlimit (0.0f, 1.0f, value) : 0.0f);
            const float barHeight = juce::jmax (a * ph, 1.0f);
            // A bar counts as played once the position has passed its left edge: of 100 bars at
            // 0.5, bars 0 to 49 are lit.
            g.setColour (played > (float) i / (float) n ? theme::accent : grey);
            g.fillRect (3.5f + (float) i * pw / (float) n, centre - barHeight * 0.5f, barWidth, barHeight);
        }
    }

    g.setColour (theme::darkText);
    g.setFont (fonts.get (10.5f, true));
    g.drawText (processor->referenceTrack.referenceName, juce::Rectangle<float> (7.5f, 3.5f, juce::jmax (pw - 8.0f, 0.0f), ph),
                juce::Justification::centredLeft, true);
}
} // namespace kaldra
