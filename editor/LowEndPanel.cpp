/*
 * Builds a page with a display and five parameter knobs, and feeds the display from the
 * processor's output ring. The constructor sizes the buffers and fills the window once; refresh
 * then copies the newest samples, transforms them in the display's own work buffer and asks for a
 * repaint. layoutBody and paintBody split the card with the same margins and 260 px help column,
 * so a size changed in one must change in the other.
 */
#include "editor/LowEndPanel.h"
#include "editor/PageReadouts.h"
#include "engine/KaldraMasterProcessor.h"
#include "engine/ModuleTypes.h"
#include "engine/Parameters.h"
#include "editor/theme/DrawingHelpers.h"
#include "editor/theme/Palette.h"

namespace kaldra
{
LowEndPanel::LowEndPanel (KaldraMasterProcessor& p)
    : ModulePanel (&p, theme::moduleColours[le],
                   "Kick and bass, below the crossover: how hard the kick hits, how long it rings, how much sub, and harmonics for small speakers.",
                   ParamID::leChan),
      display (p),
      crossover ("Crossover", theme::accent),
      punch ("Punch", theme::accent),
      sustain ("Sustain", theme::accent),
      sub ("Sub 50 Hz", theme::accent),
      harmonics ("Harmonics", theme::accent),
      left ((size_t) lowend::frames), right ((size_t) lowend::frames), window ((size_t) lowend::frames),
      frequencyData ((size_t) lowend::frames)
{
    lowend::fillWindow (window.data());
    // The transform views this buffer as complex values, two floats apiece, so it must hold twice
    // as many floats as there are frames.
    jassert (display.fftBuffer.size() >= 2 * (size_t) lowend::frames);
    addAndMakeVisible (display);

    // Paired by index with the knobs array below, so both lists must keep the same order.
    const juce::String ids[] { ParamID::leFreq, ParamID::lePunch, ParamID::leSustain, ParamID::leSub, ParamID::leHarm };
    Knob* knobs[] { &crossover, &punch, &sustain, &sub, &harmonics };
    for (int i = 0; i < 5; ++i)
    {
        knobs[i]->slider.setColour (juce::Slider::rotarySliderFillColourId, accentColour);
        knobs[i]->slider.repaint();
        knobs[i]->attach (processor->parameters, ids[i]);
        addAndMakeVisible (*knobs[i]);
    }
}

LowEndPanel::~LowEndPanel() = default;

void LowEndPanel::refresh()
{
    // Cleared first, so a slot that copyLatest leaves unwritten counts as silence instead of the
    // previous tick's samples.
    std::fill (left.begin(), left.end(), 0.0f);
    std::fill (right.begin(), right.end(), 0.0f);
    processor->outputRing.copyLatest (left.data(), right.data(), lowend::frames);
    // Two floats per complex value: the display's 2 x 16384-float buffer holds the complex input.
    const lowend::Transform transform { display.fft, reinterpret_cast<juce::dsp::Complex<float>*> (display.fftBuffer.data()),
                                        frequencyData.data() };
    lowend::analyse (left.data(), right.data(), processor->displaySampleRate(), window.data(), transform, display);
    // takeActivity swaps in 0 as it reads, so a second reader of gainDb would miss the peak.
    // Without new activity the value falls by 15 % a tick: 6.0, 5.1, 4.3.
    display.punchDb = juce::jmax (display.punchDb * 0.85f, takeActivity (processor->chain.lowEnd.gainDb));
    display.repaint();
}

void LowEndPanel::layoutBody (juce::Rectangle<int> displayArea, juce::Rectangle<int> controlArea)
{
    display.setBounds (displayArea);

    const auto inner = controlArea.reduced (14, 10);
    const int caption = juce::jmin (18, inner.getHeight());
    const int help = juce::jmin (inner.getWidth(), 260);
    const int rowWidth = inner.getWidth() - help;
    const int y = inner.getY() + caption + 10;
    const int h = juce::jmax (inner.getHeight() - caption - 20, 0);
    // Five columns with four 8 px gaps. A row of 712 px gives 136 px a column, so the last knob
    // ends at 710, just left of the help text.
    const int e = (rowWidth - 32) / 5;
    Knob* knobs[] { &crossover, &punch, &sustain, &sub, &harmonics };
    for (int i = 0; i < 5; ++i)
        knobs[i]->setBounds (inner.getX() + 2 + i * (e + 8), y, juce::jmax (e - 4, 0), h);
}

void LowEndPanel::paintBody (juce::Graphics& g, juce::Rectangle<int> controlArea)
{
    const auto inner = controlArea.reduced (14, 10);
    const int caption = juce::jmin (18, inner.getHeight());
    drawCardTitle (g, inner.withHeight (caption), "Kick & bass (below the crossover)", accentColour);

    const int column = juce::jmin (inner.getWidth(), 260);
    const juce::Rectangle<int> textArea (inner.getRight() - column + 8, inner.getY() + caption + 4, juce::jmax (column - 16, 0),
                                         juce::jmax (inner.getHeight() - caption - 8, 0));
    drawHelpText (g, textArea,
                  "Punch: louder kick attack.\n"
                  "Sustain: negative tightens the tail so kick and bass don't smear.\n"
                  "Sub: shelf at 50 Hz.\n"
                  "Harmonics: adds the octave (100-300 Hz) so the kick and bass still read on laptops and phones.\n"
                  "Keep the low end mono below about 120 Hz (Imager page).",
                  9);
}
} // namespace kaldra
