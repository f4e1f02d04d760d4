// Each display in a real window at its default size with representative data, saved as
// build/screenshots/display-<name>.png for a person to look at (run under Xvfb by the suite).
#include "EditorTestSupport.h"
#include "editor/displays/CrossoverDisplay.h"
#include "editor/displays/EqDisplay.h"
#include "editor/displays/LevelMeter.h"
#include "editor/displays/LoudnessPanel.h"
#include "editor/displays/LowEndDisplay.h"
#include "editor/displays/Vectorscope.h"
#include "editor/theme/Palette.h"
#include "engine/KaldraMasterProcessor.h"
#include "engine/ModuleTypes.h"
#include "support/ProcessorHarness.h"

#include <cmath>
#include <cstdlib>
#include <X11/Xlib.h>

using namespace kaldra;
using kaldra::test::setPlain;

namespace
{
// Puts the EQ, analyser, crossover, meter, loudness, vectorscope and low-end displays into a bare
// window one after another and writes what each paints to a PNG; no picture is compared with a
// stored one. Seeded test audio goes through the spectrum analysers, while the other displays get
// their fields or levels set by hand. The shared shoot step then shows the display, runs the
// message loop briefly and takes the snapshot, so the data must be in place before that call. One
// prepared processor serves the displays that need it and outlives them.
bool haveDisplay()
{
    const char* name = std::getenv ("DISPLAY");
    // The environment is checked first, so the JUCE desktop is not queried at all when DISPLAY is
    // unset or empty.
    return name != nullptr && *name != 0 && juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

/** A club-ish programme: pink-leaning noise, a 52 Hz kick tone and a few partials; right is
    partly decorrelated so the stereo displays have width. */
void programme (std::vector<float>& left, std::vector<float>& right, int seed, float width)
{
    // The fixed seed gives the same noise on every run, so two runs can be compared by eye.
    juce::Random rng (seed);
    float b0 = 0, b1 = 0, b2 = 0;
    for (size_t i = 0; i < left.size(); ++i)
    {
        const float white = rng.nextFloat() * 2.0f - 1.0f;
        // Three one-pole low-passes with different corners are summed to make the falling
        // spectrum. The slowest has the largest gain at DC, 0.029591 / 0.003 = about 9.9, against
        // about 1 for the fastest. Their state starts at zero in each call.
        b0 = 0.997f * b0 + 0.029591f * white;
        b1 = 0.985f * b1 + 0.032534f * white;
        b2 = 0.950f * b2 + 0.048056f * white;
        const double t = (double) i / 48000.0;
        const float tones = 0.35f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 52.0 * t)
                          + 0.05f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * t)
                          + 0.02f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 3100.0 * t);
        const float pink = (b0 + b1 + b2) * 2.0f;
        const float other = rng.nextFloat() * 2.0f - 1.0f;
        // The second noise enters the channels with opposite signs, so it cancels in a mono sum
        // and leaves tones and pink untouched. Width 0 makes both channels identical; width 0.5
        // adds at most 0.04 to either side.
        left[i] = tones + pink + width * 0.08f * other;
        right[i] = tones + pink - width * 0.08f * other;
    }
}

// Runs six blocks with the seeds seed to seed + 5 through the analyser. The tones restart at the
// same phase in each block and just the noise differs. The same seed and another gain give the
// same programme at another level.
void feed (SpectrumAnalyser& analyser, int seed, float gain)
{
    // analyse gets bare pointers without a length, so both buffers are sized to fftSize here.
    std::vector<float> l ((size_t) SpectrumAnalyser::fftSize), r (l.size());
    for (int update = 0; update < 6; ++update)
    {
        programme (l, r, seed + update, 0.5f);
        for (size_t i = 0; i < l.size(); ++i)
        {
            l[i] *= gain;
            r[i] *= gain;
        }
        analyser.analyse (l.data(), r.data());
    }
}

/** Shows the display on the editor's background in a window and saves what it paints. */
void shoot (juce::Component& display, int width, int height, const juce::String& name)
{
    struct Backdrop : juce::Component
    {
        void paint (juce::Graphics& g) override { g.fillAll (theme::background); }
    } backdrop;
    // The display covers the whole backdrop, so the background shows through wherever the display
    // paints nothing.
    backdrop.setSize (width, height);
    display.setBounds (0, 0, width, height);
    backdrop.addAndMakeVisible (display);

    juce::DocumentWindow window ("display " + name, theme::background, 0, true);
    window.setUsingNativeTitleBar (false);
    window.setTitleBarHeight (0);
    // Non-owned because the backdrop is a local of this function; true makes the window take the
    // size of its content.
    window.setContentNonOwned (&backdrop, true);
    window.setVisible (true);
    // The window is shown through messages, so the loop has to run for a moment before isShowing
    // is checked. A failed assertion below leaves just this function, and the test goes on to the
    // next display.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    ASSERT_TRUE (display.isShowing()) << name;

    const auto image = backdrop.createComponentSnapshot (backdrop.getLocalBounds(), true, 1.0f);
    const juce::File folder (juce::String (ORVANE_SCREENSHOT_DIR));
    ASSERT_TRUE (folder.createDirectory());
    const auto file = folder.getChildFile ("display-" + name + ".png");
    // FileOutputStream appends to an existing file, so the picture of an earlier run has to go
    // first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk()) << file.getFullPathName();
    juce::PNGImageFormat png;
    ASSERT_TRUE (png.writeImageToStream (image, out));
    // The window lets go of the backdrop and the backdrop of the display, which belongs to the
    // caller, before the locals are destroyed.
    window.clearContentComponent();
    backdrop.removeChildComponent (&display);
}
} // namespace

TEST (EditorOnScreen, DisplayScreenshots)
{
    if (! haveDisplay())
        GTEST_SKIP() << "no X display (the suite runs this under Xvfb)";
    // Xlib's default handler ends the process on a protocol error. This one ignores it, and stays
    // installed for the whole process.
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });

    KaldraMasterProcessor processor;
    processor.prepareToPlay (48000.0, 512);

    { // Three bands over live spectra.
        // All eight bands are switched off first, so the curve holds just the three set below,
        // whatever the defaults are.
        for (int b = 0; b < 8; ++b)
            setPlain (processor, eqBandParamID (b, "on"), 0.0f);
        const struct
        {
            int band, type;
            float freq, gain, q;
            int chan;
        } bands[] = {
            { 0, lowShelf, 95.0f, 3.0f, 0.7f, 0 },
            { 1, bell, 800.0f, -4.0f, 1.6f, 0 },
            { 2, highShelf, 8500.0f, 2.5f, 0.8f, 2 },
        };
        for (const auto& b : bands)
        {
            setPlain (processor, eqBandParamID (b.band, "on"), 1.0f);
            setPlain (processor, eqBandParamID (b.band, "type"), (float) b.type);
            setPlain (processor, eqBandParamID (b.band, "freq"), b.freq);
            setPlain (processor, eqBandParamID (b.band, "gain"), b.gain);
            setPlain (processor, eqBandParamID (b.band, "q"), b.q);
            setPlain (processor, eqBandParamID (b.band, "chan"), (float) b.chan);
        }
        setPlain (processor, "eq_on", 1.0f);
        EqDisplay eq (processor);
        // Both analysers get seed 1, so the two spectra have the same shape and the input lies 20
        // log10 (0.7) = 3.1 dB lower.
        feed (eq.inputAnalyser, 1, 0.7f);
        feed (eq.outputAnalyser, 1, 1.0f);
        shoot (eq, 860, 448, "eq");
    }

    { // The analyser alone, as a page draws it: programme plus a full-scale 1 kHz sine, which
        // stands at +6 dB before the tilt.
        struct AnalyserView : juce::Component
        {
            SpectrumAnalyser analyser;
            void paint (juce::Graphics& g) override
            {
                const auto plot = getLocalBounds().toFloat().reduced (8.0f);
                drawFrequencyGrid (g, plot);
                // The cast picks the overload that takes alpha from 0 to 255, not the float one
                // from 0 to 1: 46 is about 18 percent and 153 is 60 percent.
                g.setColour (theme::moduleColours[0].withAlpha ((juce::uint8) 46));
                g.fillPath (analyser.createPath (plot, -90.0f, 12.0f, true));
                g.setColour (theme::moduleColours[0].withAlpha ((juce::uint8) 153));
                g.strokePath (analyser.createPath (plot, -90.0f, 12.0f, false), juce::PathStrokeType (1.2f));
            }
        } view;
        std::vector<float> l ((size_t) SpectrumAnalyser::fftSize), r (l.size());
        for (int update = 0; update < 6; ++update)
        {
            programme (l, r, 21 + update, 0.5f);
            for (size_t i = 0; i < l.size(); ++i)
            {
                const float sine = (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * (double) i / 44100.0);
                // The programme is pulled down by about 10.5 dB so that the sine stands clear of
                // it.
                l[i] = 0.3f * l[i] + sine;
                r[i] = 0.3f * r[i] + sine;
            }
            view.analyser.analyse (l.data(), r.data());
        }
        shoot (view, 860, 448, "analyser");
    }

    // Paints the lowest part of a band's rectangle: for band 0 the top 55 percent is trimmed and
    // 45 percent is filled. The table has three entries, so band must be 0 to 2.
    const auto overlay = [] (juce::Graphics& g, juce::Rectangle<float> r, int band) {
        const float reduction[] = { 0.45f, 0.25f, 0.6f };
        g.setColour (theme::moduleColours[ModuleType::dyn].withAlpha ((juce::uint8) 40));
        g.fillRect (r.withTrimmedTop (r.getHeight() * (1.0f - reduction[band])));
    };
    { // Dynamics page size, then the imager's half-width one.
        CrossoverDisplay crossover (processor, ParamID::dynXover1, ParamID::dynXover2, theme::moduleColours[ModuleType::dyn]);
        crossover.bandOverlay = overlay;
        feed (crossover.analyser, 7, 1.0f);
        // Set directly, so the hovered look is drawn without a mouse.
        crossover.hoverIndex = 1;
        shoot (crossover, 860, 448, "crossover");
    }
    {
        CrossoverDisplay crossover (processor, ParamID::imgXover1, ParamID::imgXover2, theme::moduleColours[ModuleType::img]);
        crossover.bandOverlay = overlay;
        feed (crossover.analyser, 9, 1.0f);
        shoot (crossover, 426, 448, "crossover-imager");
    }

    { // A held peak near 0 dB over lower bars.
        LevelMeter meter ("OUT");
        // The loud reading has to come first: 0.985 is -0.13 dB, and the twelve calls after it
        // bring 0.12, or -18.4 dB, while the peak is still held.
        meter.setLevels (0.985f, 0.93f);
        for (int i = 0; i < 12; ++i)
            meter.setLevels (0.12f, 0.09f);
        shoot (meter, 75, 322, "meter");
    }
    { // Amber true peak.
        LoudnessPanel panel;
        panel.integratedLufs = -8.4f;
        panel.shortTermLufs = -7.9f;
        panel.momentaryLufs = -7.2f;
        panel.truePeak = 0.95f;
        shoot (panel, 174, 192, "loudness");
    }
    { // A wide signal.
        Vectorscope scope (processor);
        std::vector<float> l (Vectorscope::numFrames), r (l.size());
        juce::Random rng (5);
        for (size_t i = 0; i < l.size(); ++i)
        {
            // Two tones a phase apart with a little noise: the ellipses of a wide mix.
            const double phase = 0.05 * (double) i;
            // Swings slowly between 0.3 and 0.7, so the trace fills a band of ellipses and not one
            // line.
            const float amplitude = 0.5f + 0.2f * (float) std::sin (0.004 * (double) i);
            l[i] = amplitude * (float) std::sin (phase) + 0.06f * (rng.nextFloat() - 0.5f);
            r[i] = amplitude * (float) std::sin (phase + 1.1) + 0.06f * (rng.nextFloat() - 0.5f);
        }
        // The copy checks no bounds, so the scope's arrays must hold at least numFrames values.
        std::copy (l.begin(), l.end(), scope.left.begin());
        std::copy (r.begin(), r.end(), scope.right.begin());
        scope.correlation = 0.45f; // cos (1.1)
        shoot (scope, 426, 448, "scope");
    }
    { // A detected kick.
        LowEndDisplay lowEnd (processor);
        lowEnd.binHz = 48000.0f / (float) LowEndDisplay::fftSize;
        for (int i = 0; i < LowEndDisplay::numBins; ++i)
        {
            const float f = (float) i * lowEnd.binHz;
            // A bell on a logarithmic frequency axis: 30 dB at 52.3 Hz, down to 30 / e = 11 dB at
            // about 61.8 Hz. For bin 0 the logarithm is minus infinity, its square infinite and
            // the exponential 0, so no NaN arises.
            const float kick = 30.0f * std::exp (-std::pow (std::log (f / 52.3f) * 6.0f, 2.0f));
            const float body = 12.0f * std::exp (-std::pow (std::log (f / 110.0f) * 2.0f, 2.0f));
            // The slope falls 6 dB per octave around 100 Hz. Clamping f to 20 Hz keeps log2 finite
            // in bin 0, which ends at about -46 dB.
            lowEnd.spectrumDb[(size_t) i] = -60.0f + kick + body - 6.0f * std::log2 (std::max (f, 20.0f) / 100.0f);
        }
        lowEnd.kickHz = 52.3f;
        lowEnd.subDb = -17.5f;
        lowEnd.bassDb = -15.4f;
        lowEnd.lowCorrelation = 0.95f;
        lowEnd.punchDb = 2.4f;
        lowEnd.hasAnalysis = true;
        shoot (lowEnd, 860, 448, "lowend");
    }
}
