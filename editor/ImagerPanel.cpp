/*
 * Shows and edits the stereo width of three bands, with a vectorscope beside the crossover
 * display. On each refresh the newest output frames are copied into the scope's own buffers, their
 * correlation is measured there and the result is eased into the scope's reading. The width meters
 * are drawn through the display's overlay callback from raw parameter values, so they follow the
 * knobs and automation alike. Layout and painting share the same BandColumns settings.
 */
#include "editor/ImagerPanel.h"
#include "editor/BandColumns.h"
#include "editor/theme/DrawingHelpers.h"
#include "editor/theme/Palette.h"
#include "engine/KaldraMasterProcessor.h"
#include "engine/ModuleTypes.h"
#include "engine/Parameters.h"

#include <cmath>

namespace kaldra
{
float stereoCorrelation (const float* left, const float* right, int n) noexcept
{
    double lr = 0.0, ll = 0.0, rr = 0.0;
    for (int i = 0; i < n; ++i)
    {
        lr += (double) (left[i] * right[i]);
        ll += (double) (left[i] * left[i]);
        rr += (double) (right[i] * right[i]);
    }
    // Equal channels give 1 and opposite ones -1. Level differences cancel out: with right at half
    // of left, lr is 0.5 and rr 0.25 for ll = 1, so 0.5 / sqrt (0.25) is again 1. The two
    // thresholds keep the divisor above zero, also for n = 0.
    return ll > 1e-9 && rr > 1e-9 ? (float) (lr / std::sqrt (rr * ll)) : 0.0f;
}

ImagerPanel::ImagerPanel (KaldraMasterProcessor& p)
    : ModulePanel (&p, theme::moduleColours[img],
                   "Stereo width per band, and mono below a frequency of your choice. It is mid/side work by nature: Width turns the side up or down.",
                   juce::String()),
      display (p, ParamID::imgXover1, ParamID::imgXover2, theme::moduleColours[img]),
      scope (p),
      mono ("Mono Bass", theme::accent),
      below ("Below", theme::accent)
{
    addAndMakeVisible (display);
    // Called back by the display for a band, with the rectangle to draw in; the width value is
    // added here.
    display.bandOverlay = [this] (juce::Graphics& g, juce::Rectangle<float> band, int k) { paintBandOverlay (g, band, k); };
    addAndMakeVisible (scope);

    for (int band = 0; band < 3; ++band)
    {
        widths[(size_t) band] = processor->parameters.getRawParameterValue (imgBandWidthParamID (band));
        auto knob = std::make_unique<Knob> ("Width", accentColour);
        knob->attach (processor->parameters, imgBandWidthParamID (band));
        addAndMakeVisible (*knob);
        widthKnobs[(size_t) band] = std::move (knob);
    }

    mono.button.setColour (juce::ToggleButton::tickColourId, accentColour);
    mono.attach (processor->parameters, ParamID::imgMonoOn);
    below.slider.setColour (juce::Slider::rotarySliderFillColourId, accentColour);
    below.slider.repaint();
    below.attach (processor->parameters, ParamID::imgMonoFreq);
    addAndMakeVisible (mono);
    addAndMakeVisible (below);
}

ImagerPanel::~ImagerPanel() = default;

void ImagerPanel::refresh()
{
    display.updateSpectrum();
    // The copy must come first: the correlation is taken from these buffers, so the figure belongs
    // to the frames the scope now holds.
    scope.processor->outputRing.copyLatest (scope.left.data(), scope.right.data(), Vectorscope::numFrames);
    const float c = stereoCorrelation (scope.left.data(), scope.right.data(), Vectorscope::numFrames);
    // Moves a fifth of the way per refresh, which calms the reading: a jump from 0 to 1 passes
    // through 0.2, 0.36 and 0.488.
    scope.correlation += (c - scope.correlation) * 0.2f;
    scope.repaint();
}

void ImagerPanel::paintBandOverlay (juce::Graphics& g, juce::Rectangle<float> band, int k)
{
    const float mw = juce::jmin (band.getWidth() - 12.0f, 120.0f);
    // A band under 32 px wide gets no meter. k is tested before it is used as an index.
    if (mw < 20.0f || k < 0 || k > 2 || widths[(size_t) k] == nullptr)
        return;

    const float width = widths[(size_t) k]->load();
    const float my = band.getBottom() - 40.0f;
    const float mx = band.getX() + (band.getWidth() - mw) / 2.0f;

    g.setColour (theme::background.withAlpha ((juce::uint8) 178));
    g.fillRoundedRectangle (mx, my, mw, 10.0f, 3.0f);
    // Maps -100..100 to an empty..full track. On a 120 px track a width of 0 fills 60 px, +50
    // fills 90 and -100 nothing; the fill grows from the middle to both sides.
    const float u = mw * (width + 100.0f) / 200.0f;
    g.setColour (accentColour);
    g.fillRoundedRectangle (mx + (mw - u) / 2.0f, my, u, 10.0f, 3.0f);

    g.setColour (theme::text);
    g.setFont (juce::Font (11.0f, juce::Font::bold));
    // Only the plus sign is added by hand; a negative number brings its own minus.
    const juce::String text = bandName (k) + "  " + (width > 0.0f ? "+" : "") + juce::String (juce::roundToInt (width)) + "%";
    g.drawText (text, juce::Rectangle<float> (mx - 20.0f, my - 16.0f, juce::jmax (mw + 40.0f, 0.0f), 14.0f), juce::Justification::centred, true);
}

void ImagerPanel::layoutBody (juce::Rectangle<int> displayArea, juce::Rectangle<int> controlArea)
{
    auto size = BandColumns::size;
    const int w = displayArea.getWidth(), h = displayArea.getHeight();
    // The scope's width follows the height but stops at half the area less 4 px, half of the 8 px
    // gap. For 900 x 200 it is 340; for 900 x 300 it is 446, and the display gets the other 446.
    int sw = juce::jmin (2 * h - 60, w / 2 - 4);
    if (w < sw)
        sw = w;
    sw = size (sw);
    const int g = juce::jmin (w - sw, 8);
    scope.setBounds (displayArea.getX(), displayArea.getY(), sw, h);
    display.setBounds (displayArea.getX() + sw + g, displayArea.getY(), size (w - sw - g), h);

    // 150 is the global column's setting here; paintBody has to use the same value.
    const BandColumns columns (controlArea, 10, 8, 150);
    const auto& inner = columns.inner;
    const int H = inner.getHeight();
    const int rc = columns.globalWidth;
    const int rowsTop = inner.getY() + juce::jmin (H, 20);
    const int R = H - juce::jmin (H, 20);

    const int m = size (juce::jmin (R, 30));
    mono.setBounds (inner.getRight() - rc + 14, rowsTop, size (rc - 28), m);
    // The switch takes up to 30 px, then a gap of up to 6, and the frequency knob fills the rest
    // of the column.
    const int g2 = juce::jmin (R - m, 6);
    below.setBounds (inner.getRight() - rc + (rc - 100) / 2, rowsTop + m + g2, 100, size (R - m - g2));

    // Knobs stop growing at 140 px and are then centred: with R = 200 they start 30 px lower.
    const int kh = juce::jmin (R, 140);
    for (int band = 0; band < 3; ++band)
        widthKnobs[(size_t) band]->setBounds (columns.x (band) + (columns.bandWidth - 120) / 2, rowsTop + (R - kh) / 2, 120, size (kh));
}

void ImagerPanel::paintBody (juce::Graphics& g, juce::Rectangle<int> controlArea)
{
    const BandColumns columns (controlArea, 10, 8, 150);
    const int t = columns.captionHeight();
    columns.paintGlobalTitle (g, t, "Low end");
    columns.paintCaptions (g, t, accentColour);
}
} // namespace kaldra
