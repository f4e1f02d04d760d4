/*
 * Shows how much the compressor turns down and holds its controls. refresh() takes one
 * gain-reduction reading, which feeds both a peak hold and a history ring in the display; the
 * readout follows the hold, in whole tenths of a dB. The text is built from shownTenths while
 * painting, so it changes only after refresh() has stored a new value. layoutBody() sets the
 * readoutArea that refresh() repaints and paintBody() fills.
 */
#include "editor/VintagePanel.h"

#include "editor/PageParts.h"
#include "editor/PageReadouts.h"
#include "editor/theme/DrawingHelpers.h"
#include "editor/theme/Palette.h"
#include "engine/KaldraMasterProcessor.h"
#include "engine/ModuleTypes.h"
#include "engine/Parameters.h"

namespace kaldra
{
namespace
{
    // The note reads on from the number.
    const pageParts::ReadoutStyle readoutStyle { "TURNING DOWN", 24.0f, 40, "dB. For glue, aim for 1 to 3.", 3 };
} // namespace

VintagePanel::VintagePanel (KaldraMasterProcessor& owner)
    : ModulePanel (&owner, theme::moduleColours[vc],
                   "One-band glue compressor in three flavours. Glue: firm and punchy. Opto: slow and smooth. Vari-Mu: soft, with tube colour.",
                   ParamID::vcChan),
      threshold ("Threshold", theme::accent),
      ratio ("Ratio", theme::accent),
      attack ("Attack", theme::accent),
      release ("Release", theme::accent),
      makeup ("Makeup", theme::accent),
      mix ("Mix", theme::accent),
      ignoreBelow ("Ignore Below", theme::accent)
{
    // The display is built without a processor, so it is handed over here, before the display can
    // be painted.
    display.processor = processor;
    addAndMakeVisible (display);
    auto& tree = processor->parameters;
    pageParts::addKnob (*this, threshold, accentColour, tree, ParamID::vcThresh);
    pageParts::addKnob (*this, ratio, accentColour, tree, ParamID::vcRatio);
    pageParts::addKnob (*this, attack, accentColour, tree, ParamID::vcAttack);
    pageParts::addKnob (*this, release, accentColour, tree, ParamID::vcRelease);
    pageParts::addKnob (*this, makeup, accentColour, tree, ParamID::vcMakeup);
    pageParts::addKnob (*this, mix, accentColour, tree, ParamID::vcMix);
    pageParts::addKnob (*this, ignoreBelow, accentColour, tree, ParamID::vcHpf);
    ignoreBelow.slider.setTooltip ("The compressor ignores everything below this frequency when it decides how much to turn down, "
                                   "so the kick does not make the whole track pump.");
    model.attach (tree, ParamID::vcMode);
    addAndMakeVisible (model);
}

VintagePanel::~VintagePanel() = default;

juce::String VintagePanel::readout() const
{
    return "-" + pageParts::tenthsText (shownTenths);
}

void VintagePanel::refresh()
{
    // Read once into r, so that the hold and the history get the same reading. The history stores
    // it raw; only the number and display.held are smoothed.
    const float r = takeActivity (processor->chain.vintageComp.gainReductionDb);
    display.held = holdLargest (display.held, r, 0.9f);
    pageParts::pushRing (display.history, display.writeIndex, r);
    display.repaint();

    // Comparing whole tenths avoids repaints that would draw the same text: 2.31 and 2.34 dB both
    // count as 23. The display above is repainted on every call regardless.
    const int tenths = pageParts::tenthsOf (display.held);
    if (tenths != shownTenths)
    {
        shownTenths = tenths;
        repaint (readoutArea);
    }
}

void VintagePanel::layoutBody (juce::Rectangle<int> displayArea, juce::Rectangle<int> controlArea)
{
    display.setBounds (displayArea);

    auto row = pageParts::controlRow (controlArea);
    // Measured before the row is sliced, which is why the knob width below subtracts the 104 and
    // 130 px slices again.
    const int rw = row.getWidth();
    readoutArea = row.removeFromRight (104).reduced (6, 4);
    model.setBounds (row.removeFromLeft (130).withSizeKeepingCentre (118, 46));

    // The 12 is six gaps of 2 px between seven knobs. For a row of 806 px this gives 560 / 7 = 80
    // px each, and 7 * 80 + 12 = 572 px is exactly what the two slices leave.
    const int kw = juce::jmax ((rw - 104 - 130 - 12) / 7, 0);
    // Leaves 18 px above and 18 px below. In a row lower than 36 px the knobs get height 0, and
    // the jmin on their top keeps them from starting below the row.
    const int knobHeight = juce::jmax (row.getHeight() - 36, 0);
    Knob* knobs[] = { &threshold, &ratio, &attack, &release, &makeup, &mix, &ignoreBelow };
    int x = row.getX();
    for (auto* knob : knobs)
    {
        knob->setBounds (x, row.getY() + juce::jmin (18, row.getHeight()), kw, knobHeight);
        x += kw + 2;
    }
}

void VintagePanel::paintBody (juce::Graphics& g, juce::Rectangle<int> controlArea)
{
    drawCardTitle (g, pageParts::captionRow (controlArea), "Vintage compressor", accentColour);
    pageParts::paintReadout (g, readoutArea, readoutStyle, readout(), theme::text, theme::textDim);
}
} // namespace kaldra
