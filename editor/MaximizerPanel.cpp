/*
 * Lays out the limiter's controls and records its output level and gain reduction, tick by tick,
 * in a history ring. pushHistory is the live path: it updates the held reduction, writes one slot
 * of the ring and repaints the history and the readout column. The readout's geometry is computed
 * from the panel's own size, because pushHistory needs it outside any layout or paint call.
 * layoutBody keeps 120 px free at the right for that column, and paintBody fills it.
 */
#include "editor/MaximizerPanel.h"
#include "editor/PageReadouts.h"
#include "engine/KaldraMasterProcessor.h"
#include "engine/ModuleTypes.h"
#include "engine/Parameters.h"
#include "editor/theme/DrawingHelpers.h"
#include "editor/theme/Palette.h"

namespace kaldra
{
namespace
{
    // The card's inner area and the caption row above the controls.
    juce::Rectangle<int> innerArea (juce::Rectangle<int> controlArea) { return controlArea.reduced (14, 10); }
    // The readout column has the full inner height, so calling this with either rectangle gives
    // the same caption height and keeps the two aligned.
    int captionHeight (juce::Rectangle<int> inner) { return juce::jmin (inner.getHeight(), 16); }
} // namespace

MaximizerPanel::MaximizerPanel (KaldraMasterProcessor& p)
    : ModulePanel (&p, theme::moduleColours[max],
                   "The limiter: Threshold makes it louder, Ceiling is the level nothing passes. Character changes how it grabs and lets go.",
                   juce::String()),
      threshold ("Threshold", theme::accent),
      ceiling ("Ceiling", theme::accent),
      release ("Release", theme::accent),
      link ("Stereo Link", theme::accent),
      character ("Character"),
      detail ("True-peak detail"),
      truePeak ("True Peak", theme::accent)
{
    addAndMakeVisible (history);

    auto& tree = processor->parameters;
    // The tree owns this value and returns null for an unknown ID, which is why pushHistory checks
    // the pointer.
    ceilingValue = tree.getRawParameterValue (ParamID::maxCeiling);
    for (auto* knob : { &threshold, &ceiling, &release, &link })
    {
        knob->slider.setColour (juce::Slider::rotarySliderFillColourId, accentColour);
        knob->slider.repaint();
        addAndMakeVisible (*knob);
    }
    threshold.attach (tree, ParamID::maxThreshold);
    ceiling.attach (tree, ParamID::maxCeiling);
    release.attach (tree, ParamID::maxRelease);
    link.attach (tree, ParamID::maxLink);
    link.slider.setTooltip ("100 %: both channels are always turned down together, so the stereo picture never moves. "
                            "Lower: a peak on one side pulls the other side down less, which is louder but can shift the image a little.");
    character.attach (tree, ParamID::maxMode);
    character.comboBox.setTooltip ("Clean: neutral. Punch / Loud: a soft clipper shaves the tips first. Transparent: looks further ahead "
                                   "and holds long loud passages steady, so it is hard to hear working. Smooth: slower and more glued. "
                                   "Aggressive: fast and forward.");
    detail.attach (tree, ParamID::maxQuality);
    detail.comboBox.setTooltip ("How many points between two samples are checked for peaks. 4x is the usual standard; "
                                "8x and 16x catch the last tenths of a dB, for a little more processing.");
    truePeak.button.setColour (juce::ToggleButton::tickColourId, accentColour);
    truePeak.attach (tree, ParamID::maxTruepeak);
    addAndMakeVisible (character);
    addAndMakeVisible (detail);
    addAndMakeVisible (truePeak);
}

MaximizerPanel::~MaximizerPanel() = default;

// Expects the reduction as a positive number of dB. The history stores the raw value, while the
// readout uses the hold, which a larger value replaces at once and which otherwise loses 10 % a
// tick: 6.0, 5.4, 4.86.
void MaximizerPanel::pushHistory (float outputDb, float gainReductionDb)
{
    gainReductionHold = holdLargest (gainReductionHold, gainReductionDb, 0.9f);
    if (ceilingValue != nullptr)
        history.ceilingDb = ceilingValue->load();
    // Both arrays are written at the same index before it advances, so a slot always describes one
    // tick.
    history.outputDb[(size_t) history.writeIndex] = outputDb;
    history.gainReductionDb[(size_t) history.writeIndex] = gainReductionDb;
    // Wraps from the last slot to 0, so once the ring is full the index points at the oldest tick,
    // the next to be overwritten.
    history.writeIndex = (history.writeIndex + 1) % GainReductionHistory::numTicks;

    history.repaint();
    // Only the readout changes in the card; its knobs cost far more to repaint than the column.
    const auto readout = readoutArea();
    // Nothing to repaint until the panel has been given a size.
    if (getWidth() > 0 && ! readout.isEmpty())
        repaint (readout);
}

// Rebuilds the card as the bottom 200 px of the panel, which must agree with the controlArea
// ModulePanel passes in. For a 1000 x 600 panel the inner area is 972 x 180 at (14, 410), so the
// column is 120 x 180 at (866, 410).
juce::Rectangle<int> MaximizerPanel::readoutArea() const
{
    const int h = getHeight();
    const auto inner = innerArea ({ 0, h - juce::jmin (h, 200), getWidth(), juce::jmin (h, 200) });
    const int column = juce::jmin (inner.getWidth(), 120);
    return { inner.getRight() - column, inner.getY(), column, inner.getHeight() };
}

// Repeats the offsets paintBody uses for its caption, so the two must change together. For the
// column at (866, 410), 120 x 180, the track is 26 x 136 at (876, 446).
juce::Rectangle<int> MaximizerPanel::readoutBarArea() const
{
    const auto inner = readoutArea();
    const int t = captionHeight (inner);
    const int rx = inner.getX() + 10, rw = juce::jmax (inner.getWidth() - 20, 0);
    const int ry = inner.getY() + t + 4;
    const int rh = juce::jmax (inner.getHeight() - t - 8, 0);
    const int top = juce::jmin (rh, 16);
    return { rx, ry + top, juce::jmin (rw, 26), juce::jmax (rh - top - 4, 0) };
}

void MaximizerPanel::layoutBody (juce::Rectangle<int> displayArea, juce::Rectangle<int> controlArea)
{
    history.setBounds (displayArea);

    const auto inner = innerArea (controlArea);
    auto row = inner.withTrimmedTop (captionHeight (inner));
    // Reserves the readout column; its width must match the 120 in readoutArea, or controls would
    // lie under the readout.
    row.removeFromRight (juce::jmin (row.getWidth(), 120));
    // Clamped to what is left, so on a narrow page the later controls shrink to nothing instead of
    // overlapping.
    auto take = [&row] (int width) { return row.removeFromLeft (juce::jmin (row.getWidth(), width)); };

    threshold.setBounds (take (140).reduced (4));
    for (auto* knob : { &ceiling, &release, &link })
        knob->setBounds (take (96).reduced (4, 18));

    take (10);
    // With a 164 px row the stack needs 44 + 6 + 44 + 10 + 28 = 132 px, so it fits. In a lower
    // card the bottom controls lose their height first.
    auto boxes = take (180).reduced (6, 0);
    const int R = boxes.getHeight();
    character.setBounds (boxes.removeFromTop (juce::jmin (R, 44)));
    boxes.removeFromTop (juce::jmin (boxes.getHeight(), 6));
    detail.setBounds (boxes.removeFromTop (juce::jmin (boxes.getHeight(), 44)));
    boxes.removeFromTop (juce::jmin (boxes.getHeight(), 10));
    truePeak.setBounds (boxes.removeFromTop (juce::jmin (boxes.getHeight(), 28)).reduced (8, 0));
}

void MaximizerPanel::paintBody (juce::Graphics& g, juce::Rectangle<int> controlArea)
{
    const auto inner = innerArea (controlArea);
    const int t = captionHeight (inner);
    drawCardTitle (g, inner.withHeight (t), "Lookahead brick-wall limiter", accentColour);

    const auto column = readoutArea();
    const int rx = column.getX() + 10, rw = juce::jmax (column.getWidth() - 20, 0);
    const int ry = column.getY() + t + 4;
    const int rh = juce::jmax (column.getHeight() - t - 8, 0);
    g.setColour (theme::textDim);
    g.setFont (juce::Font (11.0f, juce::Font::bold));
    g.drawText ("GAIN REDUCTION", rx, ry, rw, juce::jmin (rh, 16), juce::Justification::centred, true);

    const auto bar = readoutBarArea().toFloat();
    g.setColour (theme::surface);
    g.fillRoundedRectangle (bar, 3.0f);
    g.setColour (theme::danger);
    // Full scale is 24 dB: a hold of 6 dB fills a quarter of the track, 34 of 136 px, and anything
    // above 24 fills it all. withHeight keeps the top edge, so the fill grows downwards.
    g.fillRoundedRectangle (bar.withHeight (bar.getHeight() * juce::jlimit (0.0f, 1.0f, gainReductionHold / 24.0f)), 3.0f);

    g.setColour (theme::text);
    g.setFont (juce::Font (20.0f, juce::Font::bold));
    // The value takes the space right of the bar after a 6 px gap: 100 - 26 - 6 = 68 px in a
    // full-width column.
    g.drawText (reductionText (gainReductionHold), juce::Rectangle<int> (rx + bar.toNearestInt().getWidth() + 6, (int) bar.getY(), juce::jmax (rw - (int) bar.getWidth() - 6, 0), (int) bar.getHeight() + 4),
                juce::Justification::centred, true);
}
} // namespace kaldra
