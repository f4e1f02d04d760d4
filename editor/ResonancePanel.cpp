/*
 * Shows the tamer's live cuts and lets the user steer them. On each refresh() the per-bin cuts
 * move from the processor's atomics into display.cuts through a peak hold; the deepest held cut
 * then becomes the tenths and colour kept in shown. Painting reads only shown, so the text and its
 * colour always come from the same refresh. layoutBody() must have set readoutArea before
 * refresh() or paintBody() can use it.
 */
#include "editor/ResonancePanel.h"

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
        "TAMING NOW", 26.0f, 38,
        "at the strongest resonance. This module delays the sound by about 43 ms; your DAW lines it up by itself.", 4
    };
} // namespace

ResonancePanel::ResonancePanel (KaldraMasterProcessor& owner)
    : ModulePanel (&owner, theme::moduleColours[res],
                   "Finds narrow peaks that stick out (harsh rings, whistles, a boomy note) and turns down just those, only while they stick out.",
                   ParamID::resChan),
      display (&owner),
      amount ("Amount", theme::accent),
      sensitivity ("Sensitivity", theme::accent),
      focus ("Focus", theme::accent),
      speed ("Speed", theme::accent),
      from ("From", theme::accent),
      to ("To", theme::accent)
{
    addAndMakeVisible (display);

    auto& tree = processor->parameters;
    pageParts::addKnob (*this, amount, accentColour, tree, ParamID::resAmount);
    pageParts::addKnob (*this, sensitivity, accentColour, tree, ParamID::resSens);
    pageParts::addKnob (*this, focus, accentColour, tree, ParamID::resFocus);
    pageParts::addKnob (*this, speed, accentColour, tree, ParamID::resSpeed);
    pageParts::addKnob (*this, from, accentColour, tree, ParamID::resLo);
    pageParts::addKnob (*this, to, accentColour, tree, ParamID::resHi);
    amount.slider.setTooltip ("How much of each resonance is taken away (up to 12 dB).");
    sensitivity.slider.setTooltip ("How far a peak has to stick out before it counts. Higher finds more.");
    focus.slider.setTooltip ("Low: also treats broad bumps. High: only very narrow rings.");
    speed.slider.setTooltip ("How quickly it lets go again once a resonance has passed.");

    // The button flips its own state before onClick runs, so the handler below stores the new
    // state.
    hearRemoved.setClickingTogglesState (true);
    hearRemoved.setTooltip ("Plays only what is being removed, so you can hear exactly what you are taking out. "
                            "For listening only: it is never part of an export.");
    // The flag lives in the processor's chain, not in the panel, which is why the switch takes its
    // starting position from there. Setting that position sends no notification, so it does not
    // run this handler.
    hearRemoved.onClick = [this] { processor->chain.resonanceDeltaListen.exchange (hearRemoved.getToggleState()); };
    // Read once: the switch is the only writer while the editor is open.
    hearRemoved.setToggleState (processor->chain.resonanceDeltaListen.load(), juce::dontSendNotification);
    addAndMakeVisible (hearRemoved);

    // Gives the readout its colour for any paint that comes before the first refresh().
    shown.colour = readoutColour (0.0f);
}

ResonancePanel::~ResonancePanel() = default;

float ResonancePanel::deepestCut() const noexcept
{
    // Starting at 0 makes the result 0 when no bin holds a cut.
    float m = 0.0f;
    for (int i = 0; i < ResonanceTamer::numDisplayBins; ++i)
        m = juce::jmax (m, display.cuts[(size_t) i]);
    return m;
}

juce::String ResonancePanel::readout() const
{
    // The minus sign is always written: it is an amount taken away.
    return "-" + pageParts::tenthsText (shown.tenths) + " dB";
}

// Exactly 8 dB keeps the plain text colour. The test sees the unrounded cut, so 8.04 dB is already
// danger.
juce::Colour ResonancePanel::readoutColour (float cutDb) noexcept
{
    return cutDb > 8.0f ? theme::danger : theme::text;
}

void ResonancePanel::refresh()
{
    display.analyser.update (processor->outputRing, processor->displaySampleRate());
    for (int i = 0; i < ResonanceTamer::numDisplayBins; ++i)
    {
        // A reference, so the new hold is written straight back and is the starting point of the
        // next refresh. Relaxed loads are enough because each bin stands alone; one picture may
        // mix bins from two audio updates.
        auto& held = display.cuts[(size_t) i];
        held = holdLargest (held, processor->chain.resonance.displayBins[i].load (std::memory_order_relaxed), 0.8f);
    }
    display.repaint();

    // Taken after the loop, so the number matches the cuts the display is about to draw.
    const float m = deepestCut();
    const int tenths = pageParts::tenthsOf (m);
    const auto colour = readoutColour (m);
    if (shown.update (tenths, colour))
        repaint (readoutArea);
}

void ResonancePanel::layoutBody (juce::Rectangle<int> displayArea, juce::Rectangle<int> controlArea)
{
    display.setBounds (displayArea);

    auto row = pageParts::controlRow (controlArea);
    // The right column is cut off first, because the knob width is worked out from what remains of
    // the row.
    auto column = row.removeFromRight (200).reduced (8, 4);
    hearRemoved.setBounds (column.removeFromTop (30));
    column.removeFromTop (6);
    readoutArea = column;

    // The 20 is five gaps of 4 px between six knobs. With 440 px left, each knob gets (440 - 20) /
    // 6 = 70 px, and 6 * 70 + 20 fills the row. A row that is too narrow gives width 0, not a
    // negative one.
    const int kw = juce::jmax ((row.getWidth() - 20) / 6, 0);
    Knob* knobs[] = { &amount, &sensitivity, &focus, &speed, &from, &to };
    for (auto* knob : knobs)
    {
        knob->setBounds (row.removeFromLeft (kw).reduced (2, 12));
        row.removeFromLeft (4);
    }
}

void ResonancePanel::paintBody (juce::Graphics& g, juce::Rectangle<int> controlArea)
{
    drawCardTitle (g, pageParts::captionRow (controlArea), "Resonance tamer", accentColour);
    pageParts::paintReadout (g, readoutArea, readoutStyle, readout(), shown.colour, theme::textDim);
}
} // namespace kaldra
