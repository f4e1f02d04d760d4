/*
 * Runs the three-band compressor page. The constructor binds the knobs to their parameters and
 * hands the crossover display a callback that draws each band's threshold and meter over it.
 * refresh updates the held gain reductions that this callback reads, so painting itself never
 * changes them. Layout and card painting each build their own BandColumns from the same card.
 */
#include "editor/DynamicsPanel.h"
#include "editor/BandColumns.h"
#include "editor/theme/DrawingHelpers.h"
#include "editor/theme/Palette.h"
#include "editor/PageReadouts.h"
#include "engine/KaldraMasterProcessor.h"
#include "engine/ModuleTypes.h"
#include "engine/Parameters.h"

namespace kaldra
{
namespace
{
    // The two tables run in parallel: a title and its parameter suffix share an index, which is
    // also the knob's place within its band in bandKnobs.
    const char* const knobTitles[] { "Threshold", "Ratio", "Makeup", "Attack", "Release" };
    const char* const knobSuffixes[] { "thresh", "ratio", "gain", "attack", "release" };
} // namespace

DynamicsPanel::DynamicsPanel (KaldraMasterProcessor& p)
    : ModulePanel (&p, theme::moduleColours[dyn],
                   "Three-band compressor: glue for the low end, the body and the top separately. Drag the two lines to move the band edges.",
                   ParamID::dynChan),
      display (p, ParamID::dynXover1, ParamID::dynXover2, theme::moduleColours[dyn]),
      knee ("Knee", theme::accent),
      mix ("Mix", theme::accent)
{
    addAndMakeVisible (display);
    // The callback captures this, which is sound because display is a member and is destroyed with
    // the panel.
    display.bandOverlay = [this] (juce::Graphics& g, juce::Rectangle<float> band, int k) { paintBandOverlay (g, band, k); };

    for (int band = 0; band < 3; ++band)
        thresholds[(size_t) band] = processor->parameters.getRawParameterValue (dynBandParamID (band, "thresh"));

    for (int band = 0; band < 3; ++band)
        for (int j = 0; j < 5; ++j)
        {
            auto knob = std::make_unique<Knob> (knobTitles[j], accentColour);
            knob->attach (processor->parameters, dynBandParamID (band, knobSuffixes[j]));
            addAndMakeVisible (*knob);
            // Band-major index: Attack (3) of the Mid band (1) is knob 8. layoutBody relies on the
            // same order.
            bandKnobs[(size_t) (band * 5 + j)] = std::move (knob);
        }

    for (auto* knob : { &knee, &mix })
    {
        knob->slider.setColour (juce::Slider::rotarySliderFillColourId, accentColour);
        knob->slider.repaint();
        addAndMakeVisible (*knob);
    }
    knee.attach (processor->parameters, ParamID::dynKnee);
    mix.attach (processor->parameters, ParamID::dynMix);
}

DynamicsPanel::~DynamicsPanel() = default;

void DynamicsPanel::refresh()
{
    // The value is taken from the processor here and kept in the hold, so repaints between two
    // refreshes show the same reduction.
    for (int k = 0; k < 3; ++k)
        gainReductionHold[(size_t) k] = holdLargest (gainReductionHold[(size_t) k],
                                                     takeActivity (processor->chain.dynamics.gainReductionDb[k]), 0.85f);
    display.updateSpectrum();
}

void DynamicsPanel::paintBandOverlay (juce::Graphics& g, juce::Rectangle<float> band, int k)
{
    // Crossed markers give a band of no or negative width: a mirrored meter would mislead.
    if (band.getWidth() <= 0.0f || k < 0 || k > 2 || thresholds[(size_t) k] == nullptr)
        return;

    const float bx = band.getX(), by = band.getY(), bw = band.getWidth(), bh = band.getHeight();
    const float thr = thresholds[(size_t) k]->load();
    // Maps 0 dB to the band's top and -90 dB to its bottom. In a band 300 px high, a threshold of
    // -30 dB lies 100 px below the top.
    const float yT = by + bh - bh * (thr + 90.0f) / 90.0f;

    g.setColour (accentColour.withAlpha ((juce::uint8) 204));
    const float dashes[] { 4.0f, 3.0f };
    g.drawDashedLine ({ bx + 2.0f, yT, bx + bw - 2.0f, yT }, dashes, 2, 1.2f);

    // The meter is 40 % of the band's width, capped at 26 px, which is reached from 65 px upwards.
    const float mw = juce::jmin (bw * 0.4f, 26.0f);
    const float mx = bx + (bw - mw) / 2.0f, my = by + 30.0f, mh = bh * 0.55f;
    g.setColour (theme::background.withAlpha ((juce::uint8) 178));
    g.fillRoundedRectangle (mx, my, mw, mh, 3.0f);
    const float hold = gainReductionHold[(size_t) k];
    g.setColour (theme::danger.withAlpha ((juce::uint8) 217));
    // The bar grows downwards from the meter's top. A hold of 6 dB fills half of it; anything
    // above 12 dB stays at full height.
    g.fillRoundedRectangle (mx, my, mw, juce::jmax (mh * juce::jlimit (0.0f, 1.0f, hold / 12.0f), 0.0f), 3.0f);

    g.setColour (theme::text);
    g.setFont (juce::Font (11.0f, juce::Font::bold));
    // The texts are 30 px wider than the meter on either side, so they stay centred on it but may
    // reach past a narrow band's edges.
    const float tw = juce::jmax (mw + 60.0f, 0.0f);
    g.drawText (bandName (k), juce::Rectangle<float> (mx - 30.0f, my - 18.0f, tw, 16.0f), juce::Justification::centred, true);
    g.drawText (reductionText (hold), juce::Rectangle<float> (mx - 30.0f, my + mh + 2.0f, tw, 16.0f), juce::Justification::centred, true);
}

void DynamicsPanel::layoutBody (juce::Rectangle<int> displayArea, juce::Rectangle<int> controlArea)
{
    display.setBounds (displayArea);

    // These arguments must match those in paintBody, or the captions and separators no longer sit
    // over the knobs.
    const BandColumns columns (controlArea, 10, 8, 90);
    const auto& inner = columns.inner;
    const int t = columns.captionHeight();
    const int rows = inner.getHeight() - t;
    const int half = rows / 2;
    const int rc = columns.globalWidth;
    const int top = inner.getY() + t;
    auto size = BandColumns::size;

    knee.setBounds (inner.getRight() - rc + 6, top + 2, size (rc - 12), size (half - 4));
    // The lower row gets rows - half, so an odd height loses no pixel: 101 rows split into 50 and
    // 51.
    mix.setBounds (inner.getRight() - rc + 6, top + half + 2, size (rc - 12), size (rows - half - 4));

    const int bw = columns.bandWidth;
    const int kw = (bw - 4) / 3;
    // Insets the two lower knobs by about a sixth of a column on each side. With bandsWidth 666
    // and columns of 222, d is 37, which leaves 148 px: two knobs of 73 and a gap of 2.
    const int d = columns.bandsWidth / 18;
    const int rw = size (bw - 2 * d);
    const int bkw = (rw - 2) / 2;
    for (int band = 0; band < 3; ++band)
    {
        const int xb = columns.x (band);
        for (int j = 0; j < 3; ++j)
            bandKnobs[(size_t) (band * 5 + j)]->setBounds (xb + j * (kw + 2), top, size (kw), size (half));
        bandKnobs[(size_t) (band * 5 + 3)]->setBounds (xb + d, top + half, size (bkw), size (rows - half));
        bandKnobs[(size_t) (band * 5 + 4)]->setBounds (xb + d + bkw + 2, top + half, size (bkw), size (rows - half));
    }
}

void DynamicsPanel::paintBody (juce::Graphics& g, juce::Rectangle<int> controlArea)
{
    const BandColumns columns (controlArea, 10, 8, 90);
    const int t = columns.captionHeight();
    columns.paintGlobalTitle (g, t, "Global");
    columns.paintCaptions (g, t, accentColour);
    columns.paintSeparators (g, t);
}
} // namespace kaldra
