/*
 * Builds an Attack and a Sustain knob for each of three bands and draws a gain meter over each
 * band of the crossover display. refresh() stores the held gains in gainHold, and
 * paintBandOverlay(), which the display reaches through its bandOverlay callback, turns them into
 * bars. layoutBody() and paintBody() build the same BandColumns from the control area, which keeps
 * knobs and captions lined up.
 */
#include "editor/TransientsPanel.h"
#include "editor/BandColumns.h"
#include "editor/theme/DrawingHelpers.h"
#include "editor/theme/Palette.h"
#include "editor/PageReadouts.h"
#include "engine/KaldraMasterProcessor.h"
#include "engine/ModuleTypes.h"
#include "engine/Parameters.h"

namespace kaldra
{
TransientsPanel::TransientsPanel (KaldraMasterProcessor& p)
    : ModulePanel (&p, theme::moduleColours[tr],
                   "Per band: Attack makes the start of each hit harder or softer, Sustain makes what rings after it longer or shorter.",
                   ParamID::trChan),
      display (p, ParamID::trXover1, ParamID::trXover2, theme::moduleColours[tr])
{
    addAndMakeVisible (display);
    // Capturing this holds because display is a member of the panel and cannot outlive it.
    display.bandOverlay = [this] (juce::Graphics& g, juce::Rectangle<float> band, int k) { paintBandOverlay (g, band, k); };

    for (int band = 0; band < 3; ++band)
    {
        // The arrays take ownership last, since a moved-from pointer is null. The knob itself
        // stays at its address, so its place as a child component remains valid. layoutBody() uses
        // all six pointers without a null check.
        auto attack = std::make_unique<Knob> ("Attack", accentColour);
        auto sustain = std::make_unique<Knob> ("Sustain", accentColour);
        attack->attach (processor->parameters, trBandParamID (band, "attack"));
        sustain->attach (processor->parameters, trBandParamID (band, "sustain"));
        addAndMakeVisible (*attack);
        addAndMakeVisible (*sustain);
        attackKnobs[(size_t) band] = std::move (attack);
        sustainKnobs[(size_t) band] = std::move (sustain);
    }
}

TransientsPanel::~TransientsPanel() = default;

void TransientsPanel::refresh()
{
    // Gains are signed, boost above 0 and cut below, so the hold goes by magnitude and not by the
    // larger value.
    for (int k = 0; k < 3; ++k)
        gainHold[(size_t) k] = holdLargestMagnitude (gainHold[(size_t) k], takeActivity (processor->chain.transients.bandGainDb[k]), 0.85f);
    display.updateSpectrum();
}

void TransientsPanel::paintBandOverlay (juce::Graphics& g, juce::Rectangle<float> band, int k)
{
    // The meter is 26 px wide from a band width of 65 px upwards. Below 25 px it would be narrower
    // than 10 px and is left out. The check on k guards the index into gainHold.
    const float mw = juce::jmin (band.getWidth() * 0.4f, 26.0f);
    if (mw < 10.0f || k < 0 || k > 2)
        return;

    const float mx = band.getX() + (band.getWidth() - mw) / 2.0f, my = band.getY() + 30.0f;
    const float mh = band.getHeight() * 0.55f;
    const float yc = my + mh / 2.0f;
    g.setColour (theme::background.withAlpha ((juce::uint8) 178));
    g.fillRoundedRectangle (mx, my, mw, mh, 3.0f);

    const float hold = gainHold[(size_t) k];
    // With a 100 px meter, a hold of +4.5 dB gives m = 0.5 and a bar of 25 px. Anything past 9 dB
    // stops at the 50 px half, while the text below still shows the real value.
    const float m = juce::jlimit (-1.0f, 1.0f, hold / 9.0f);
    const float t = std::abs (m) * mh / 2.0f;
    if (m >= 0.0f)
    {
        g.setColour (accentColour.withAlpha ((juce::uint8) 230));
        // y grows downwards, so a boost starts t above the centre and ends on it; a cut starts on
        // the centre.
        g.fillRect (juce::Rectangle<float> (mx, yc - t, mw, t));
    }
    else
    {
        g.setColour (theme::danger.withAlpha ((juce::uint8) 230));
        g.fillRect (juce::Rectangle<float> (mx, yc, mw, t));
    }

    g.setColour (theme::text);
    // Drawn after the bar so that the zero line stays visible, also when the gain is 0 and the bar
    // has no height.
    g.fillRect (juce::Rectangle<float> (mx - 3.0f, yc - 0.5f, mw + 6.0f, 1.0f));
    g.setFont (juce::Font (11.0f, juce::Font::bold));
    const float tw = juce::jmax (mw + 60.0f, 0.0f);
    g.drawText (bandName (k), juce::Rectangle<float> (mx - 30.0f, my - 18.0f, tw, 16.0f), juce::Justification::centred, true);
    g.drawText (signedGainText (hold), juce::Rectangle<float> (mx - 30.0f, my + mh + 2.0f, tw, 16.0f), juce::Justification::centred, true);
}

void TransientsPanel::layoutBody (juce::Rectangle<int> displayArea, juce::Rectangle<int> controlArea)
{
    display.setBounds (displayArea);

    const BandColumns columns (controlArea, 10, 8, 0);
    const auto& inner = columns.inner;
    const int H = inner.getHeight();
    const int e = columns.bandWidth;
    // The knob pair is at most 230 px wide and is centred in its column. For a 300 px column the
    // pair starts 35 + 6 = 41 px in, each knob is 103 px wide with 12 px between them, and 41 px
    // remain on the right.
    const int f = juce::jmin (e, 230);
    const int half = f / 2;
    const int y = inner.getY() + juce::jmin (H, 20) + 12;
    // Takes off the caption strip of up to 20 px and 12 px of space above and below the knobs.
    const int kh = BandColumns::size (H - juce::jmin (H, 20) - 24);
    for (int band = 0; band < 3; ++band)
    {
        const int px = columns.x (band) + (e - f) / 2 + 6;
        attackKnobs[(size_t) band]->setBounds (px, y, BandColumns::size (half - 12), kh);
        sustainKnobs[(size_t) band]->setBounds (px + half, y, BandColumns::size (f - 12 - half), kh);
    }
}

void TransientsPanel::paintBody (juce::Graphics& g, juce::Rectangle<int> controlArea)
{
    // These arguments must match those in layoutBody(), or the captions drift away from the knobs.
    const BandColumns columns (controlArea, 10, 8, 0);
    const int t = columns.captionHeight();
    columns.paintCaptions (g, t, accentColour);
    columns.paintSeparators (g, t);
}
} // namespace kaldra
