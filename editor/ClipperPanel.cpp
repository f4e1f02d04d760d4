/*
 * Shows how far the clipper is being overdriven, as a display and as a number. Each refresh takes
 * the clipper's latest overshoot, adds it to the display's history and updates display.held, from
 * which the readout's tenths and colour are derived. Those two are kept in shown, which both
 * refresh and paintBody use, so the card is redrawn only when they change. layoutBody has to set
 * readoutArea before such a repaint can reach anything.
 */
#include "editor/ClipperPanel.h"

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
    const pageParts::ReadoutStyle readoutStyle {
        "CLIPPING NOW", 28.0f, 44,
        "The Maximizer threshold drives into the clipper. Clip At above the limiter ceiling = limiter keeps that share. "
        "Softness 0 % = hard (bite).",
        3
    };
} // namespace

ClipperPanel::ClipperPanel (KaldraMasterProcessor& owner)
    : ModulePanel (&owner, theme::moduleColours[clip],
                   "Shaves the very tips off the loudest hits before the limiter, so the limiter has less to do and the kick stays solid.",
                   ParamID::clipChan),
      drive ("Extra Drive", theme::accent),
      ceiling ("Clip At", theme::accent),
      softness ("Softness", theme::accent)
{
    display.processor = processor;
    addAndMakeVisible (display);
    pageParts::addKnob (*this, drive, accentColour, processor->parameters, ParamID::clipDrive);
    pageParts::addKnob (*this, ceiling, accentColour, processor->parameters, ParamID::clipCeiling);
    pageParts::addKnob (*this, softness, accentColour, processor->parameters, ParamID::clipSoft);
    // Starts shown at the display's initial held value, so the first paint has a valid text and
    // colour.
    shown.tenths = pageParts::tenthsOf (display.held);
    shown.colour = readoutColour (display.held);
}

ClipperPanel::~ClipperPanel() = default;

juce::Colour ClipperPanel::readoutColour (float heldDb) noexcept
{
    // Both limits are exclusive: 3.0 dB is still a warning and 1.5 dB still plain text.
    return heldDb > 3.0f ? theme::danger : heldDb > 1.5f ? theme::warning
                                                         : theme::text;
}

juce::String ClipperPanel::readout() const
{
    return pageParts::tenthsText (shown.tenths) + " dB";
}

void ClipperPanel::refresh()
{
    const float value = takeActivity (processor->chain.clipper.overDb);
    pageParts::pushRing (display.history, display.writeIndex, value);
    display.held = pageParts::holdLarger (display.held, value, 0.9f);
    display.repaint();

    // Only the readout changes in the card; the knobs repaint themselves.
    const int tenths = pageParts::tenthsOf (display.held);
    // The colour comes from the unrounded value, so it is compared along with the tenths.
    const auto colour = readoutColour (display.held);
    if (shown.update (tenths, colour))
        repaint (readoutArea);
}

void ClipperPanel::layoutBody (juce::Rectangle<int> displayArea, juce::Rectangle<int> controlArea)
{
    display.setBounds (displayArea);

    auto row = pageParts::controlRow (controlArea);
    // The readout takes its 180 px first, so a narrow row shortens the knobs instead. The knobs
    // need 430 px more; in a 600 px row Softness gets 120 px instead of 130 before its margins.
    readoutArea = row.removeFromRight (180).reduced (10, 6);
    drive.setBounds (row.removeFromLeft (170).reduced (4));
    ceiling.setBounds (row.removeFromLeft (130).reduced (6, 16));
    softness.setBounds (row.removeFromLeft (130).reduced (6, 16));
}

void ClipperPanel::paintBody (juce::Graphics& g, juce::Rectangle<int> controlArea)
{
    drawCardTitle (g, pageParts::captionRow (controlArea), "4x oversampled clipper (before the limiter)", accentColour);
    pageParts::paintReadout (g, readoutArea, readoutStyle, readout(), shown.colour, theme::textDim);
}
} // namespace kaldra
