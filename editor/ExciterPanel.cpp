/*
 * Shows a three-band exciter and draws, over each crossover band, how that band bends the signal.
 * The constructor binds the controls to their parameters and also keeps raw pointers to the same
 * amount and mode values. The display calls back into paintBandOverlay for a band, which reads
 * those pointers and plots transferCurve, so the picture follows the parameters without any
 * message from the controls. layoutBody and paintBody each build the same BandColumns, which keeps
 * captions above their controls.
 */
#include "editor/ExciterPanel.h"
#include "editor/BandColumns.h"
#include "editor/theme/DrawingHelpers.h"
#include "editor/theme/Palette.h"
#include "engine/ExciterModule.h"
#include "engine/KaldraMasterProcessor.h"
#include "engine/ModuleTypes.h"
#include "engine/Parameters.h"

namespace kaldra
{
ExciterPanel::ExciterPanel (KaldraMasterProcessor& p)
    : ModulePanel (&p, theme::moduleColours[exc],
                   "Adds harmonics per band: warmth to the lows, presence to the mids, air to the highs. The little curves show how each band is bent.",
                   ParamID::excChan),
      display (p, ParamID::excXover1, ParamID::excXover2, theme::moduleColours[exc]),
      mix ("Mix", theme::accent)
{
    addAndMakeVisible (display);
    // The display only knows the band rectangles; amount, mode and curve come from the panel.
    // Capturing this is sound because the display is a member and does not outlive the panel.
    display.bandOverlay = [this] (juce::Graphics& g, juce::Rectangle<float> band, int k) { paintBandOverlay (g, band, k); };

    for (int band = 0; band < 3; ++band)
    {
        amounts[(size_t) band] = processor->parameters.getRawParameterValue (excBandParamID (band, "amount"));
        modes[(size_t) band] = processor->parameters.getRawParameterValue (excBandParamID (band, "mode"));
        auto box = std::make_unique<ChoiceBox> ("Mode");
        box->attach (processor->parameters, excBandParamID (band, "mode"));
        auto knob = std::make_unique<Knob> ("Amount", accentColour);
        knob->attach (processor->parameters, excBandParamID (band, "amount"));
        // Adding a child does not hand over ownership in JUCE; the unique_ptr arrays below keep
        // the controls alive.
        addAndMakeVisible (*box);
        addAndMakeVisible (*knob);
        modeBoxes[(size_t) band] = std::move (box);
        amountKnobs[(size_t) band] = std::move (knob);
    }

    mix.slider.setColour (juce::Slider::rotarySliderFillColourId, accentColour);
    mix.slider.repaint();
    mix.attach (processor->parameters, ParamID::excMix);
    addAndMakeVisible (mix);
}

ExciterPanel::~ExciterPanel() = default;

void ExciterPanel::refresh()
{
    display.updateSpectrum();
}

float ExciterPanel::transferCurve (int mode, float amountPercent, float u) noexcept
{
    // 50 percent gives 6 dB, a drive of about 2.0; 100 percent gives 12 dB, about 3.98.
    const float driveDb = amountPercent * 0.12f;
    const float drive = driveDb > -100.0f ? std::pow (10.0f, driveDb / 20.0f) : 0.0f;
    // Without this the division by drive below could be a division by zero; the straight line is
    // returned instead.
    if (drive <= 0.0f)
        return u;
    // The module's own curve, so the picture bends exactly as the sound does.
    const float s = ExciterModule::saturate (mode, u * drive);
    // Dividing by drive takes the added gain out again, so only the bend remains. At 0 percent the
    // result is u itself, at 100 percent it is s / drive, and at 50 percent the point halfway
    // between.
    return u + (s / drive - u) * amountPercent * 0.01f;
}

void ExciterPanel::paintBandOverlay (juce::Graphics& g, juce::Rectangle<float> band, int k)
{
    const float bx = band.getX(), by = band.getY(), bw = band.getWidth(), bh = band.getHeight();
    const float cw = juce::jmin (bw - 16.0f, 90.0f);
    // The range tests on k stand before the array lookups, so a bad index is never used. A band
    // narrower than 46 px leaves cw under 30 and gets no overlay.
    if (cw < 30.0f || k < 0 || k > 2 || amounts[(size_t) k] == nullptr || modes[(size_t) k] == nullptr)
        return;

    const float amount = amounts[(size_t) k]->load();
    const int mode = (int) modes[(size_t) k]->load();

    // A band 150 px high or more gets the full 90 px; the 60 px held back leave room for the label
    // under the box.
    const float ch = juce::jmin (bh - 60.0f, 90.0f);
    const float cx = bx + (bw - cw) / 2.0f, cy = by + (bh - ch) / 2.0f;

    g.setColour (theme::background.withAlpha ((juce::uint8) 191));
    g.fillRoundedRectangle (cx - 4.0f, cy - 4.0f, juce::jmax (cw + 8.0f, 0.0f), juce::jmax (ch + 8.0f, 0.0f), 4.0f);
    g.setColour (theme::line);
    // Output equal to input, the line the curve is compared with.
    g.drawLine (cx, cy + ch, cx + cw, cy, 1.0f);

    juce::Path curve;
    for (int i = 0; i <= 40; ++i)
    {
        // 41 points: i = 0 gives -1, i = 20 gives 0 and i = 40 gives 1.
        const float u = (float) i / 20.0f - 1.0f;
        const float o = transferCurve (mode, amount, u);
        // Screen y grows downwards, so an output of 1 lands on cy and -1 on cy + ch. The limit
        // keeps larger outputs inside the box.
        const juce::Point<float> point (cx + (u + 1.0f) / 2.0f * cw, cy + ch - (juce::jlimit (-1.0f, 1.0f, o) + 1.0f) / 2.0f * ch);
        if (i == 0)
            curve.startNewSubPath (point);
        else
            curve.lineTo (point);
    }
    g.setColour (accentColour);
    g.strokePath (curve, juce::PathStrokeType (2.0f));

    // An index outside the list leaves the name empty, and the band name is still drawn.
    const juce::String modeName = mode >= 0 && mode < exciterModeChoices.size() ? exciterModeChoices[mode] : juce::String();
    g.setColour (theme::text);
    g.setFont (juce::Font (11.0f, juce::Font::bold));
    g.drawText (bandName (k) + "  " + modeName, juce::Rectangle<float> (cx - 30.0f, cy + ch + 6.0f, juce::jmax (cw + 60.0f, 0.0f), 14.0f),
                juce::Justification::centred, true);
}

void ExciterPanel::layoutBody (juce::Rectangle<int> displayArea, juce::Rectangle<int> controlArea)
{
    display.setBounds (displayArea);

    // paintBody must pass the same numbers, or its titles no longer sit over these controls.
    const BandColumns columns (controlArea, 10, 8, 110);
    const auto& inner = columns.inner;
    const int H = inner.getHeight();
    const int rc = columns.globalWidth;
    const int B = inner.getWidth() - rc;
    const int t = columns.captionHeight();
    auto size = BandColumns::size;

    // The mix knob keeps a fixed 100 x 110 px and is centred in the global column, below the
    // caption.
    mix.setBounds (inner.getX() + B + (rc - 100) / 2, inner.getY() + t + (H - 110 - t) / 2, 100, 110);

    const int boxTop = inner.getY() + juce::jmin (H, 20);
    const int hb = size (juce::jmin (H - juce::jmin (H, 20), 44));
    // The knobs take what the caption and mode boxes leave: H = 150 gives 150 - 20 - 44 = 86, less
    // a gap of 6, so 80 px.
    const int rest = H - juce::jmin (H, 20) - hb;
    const int gap = juce::jmin (rest, 6);
    for (int band = 0; band < 3; ++band)
    {
        const int xb = columns.x (band);
        const int bw = columns.bandWidth;
        modeBoxes[(size_t) band]->setBounds (xb + 24, boxTop, size (bw - 48), hb);
        amountKnobs[(size_t) band]->setBounds (xb + (bw - 100) / 2, boxTop + hb + gap, 100, size (rest - gap));
    }
}

void ExciterPanel::paintBody (juce::Graphics& g, juce::Rectangle<int> controlArea)
{
    const BandColumns columns (controlArea, 10, 8, 110);
    const int t = columns.captionHeight();
    columns.paintGlobalTitle (g, t, "Global");
    columns.paintCaptions (g, t, accentColour);
}
} // namespace kaldra
