/*
 * Lays out and paints the frame around a module page, leaving the contents to the derived class.
 * Sizing splits the height into a text strip, a display area and a control card, then hands the
 * last two to layoutBody. Painting works the card's rectangle out again from the same 200 px
 * limit, so a change to one must be repeated in the other.
 */
#include "editor/ModulePanel.h"
#include "editor/theme/DrawingHelpers.h"
#include "editor/theme/Palette.h"
#include "engine/KaldraMasterProcessor.h"

namespace kaldra
{
ModulePanel::ModulePanel (KaldraMasterProcessor* p, juce::Colour accent,
                          const juce::String& descriptionText, const juce::String& channelParameterID)
    : processor (p), accentColour (accent), description (descriptionText)
{
    if (channelParameterID.isNotEmpty())
    {
        // The title stays empty because paint() draws the caption to the left of the box. With a
        // null processor the box still exists, but has no items and no parameter.
        worksOnBox = std::make_unique<ChoiceBox> (juce::String());
        if (processor != nullptr)
            worksOnBox->attach (processor->parameters, channelParameterID);
        worksOnBox->comboBox.setTooltip ("Stereo: the whole signal. Mid: only what is the same in both speakers (kick, bass, lead). "
                                         "Side: only what differs between them (width, reverb, wide pads).");
        addAndMakeVisible (*worksOnBox);
    }
}

ModulePanel::~ModulePanel()
{
    worksOnBox.reset();
}

void ModulePanel::paintBody (juce::Graphics&, juce::Rectangle<int>) {}

// Space goes to the card first, then the gap, the strip and the display. A height of 600 gives ch
// 200, gap 8, th 32 and dh 360; at 210 only 2 px are left for th and dh is 0. layoutBody is pure
// virtual, so a size may be set only once the derived object exists.
void ModulePanel::resized()
{
    const int w = getWidth(), h = getHeight();
    const int ch = juce::jmin (h, 200);
    const int above = h - ch;
    const int gap = juce::jmin (above, 8);
    const int rest = above - gap;
    const int th = juce::jmin (rest, 32);
    const int dh = rest - th;

    if (worksOnBox != nullptr)
        worksOnBox->setBounds (w - juce::jmin (w, 120), 0, juce::jmin (w, 120), juce::jmax (th - 4, 0));

    layoutBody ({ 0, th, w, dh }, { 0, above, w, ch });
}

void ModulePanel::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const int tr = juce::jmax (juce::jmin (h, 32) - 4, 0);
    int lw = w;

    if (worksOnBox != nullptr)
    {
        // The zone is the 120 px box plus 4 px of space. At a width of 500, r is 376, the caption
        // starts at 306 and lw ends at 300.
        const int zone = juce::jmin (w, 124);
        const int r = w - zone;
        const int captionWidth = juce::jmin (r, 70);
        g.setColour (theme::textDim);
        g.setFont (juce::Font (11.0f, juce::Font::bold));
        g.drawText ("WORKS ON", r - captionWidth, 0, captionWidth, tr, juce::Justification::centredRight, true);
        lw = r - captionWidth;
        lw -= juce::jmin (lw, 6);
    }

    if (lw - 4 > 0 && tr > 0)
    {
        g.setColour (theme::text);
        g.setFont (juce::Font (12.5f, juce::Font::plain));
        g.drawFittedText (description, 4, 0, lw - 4, tr, juce::Justification::centredLeft, 2, 0.85f);
    }

    // Switching the card off affects painting only; resized() still reserves its area.
    if (showsControlCard)
    {
        const int ch = juce::jmin (h, 200);
        theme::drawCard (g, juce::Rectangle<int> (0, h - ch, w, ch).toFloat(), 6.0f);
        paintBody (g, { 0, h - ch, w, ch });
    }
}
} // namespace kaldra
