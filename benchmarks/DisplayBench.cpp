// One paint of each display at its default-window size with representative data, and one
// spectrum analyser update. Per-call p50 and p99 in the counters.
#include "BenchSupport.h"

#include "editor/displays/CrossoverDisplay.h"
#include "editor/displays/EqDisplay.h"
#include "editor/displays/LevelMeter.h"
#include "editor/displays/LoudnessPanel.h"
#include "editor/displays/LowEndDisplay.h"
#include "editor/displays/Vectorscope.h"
#include "editor/theme/Palette.h"
#include "engine/ModuleTypes.h"

#include <cmath>

namespace
{
using kaldra::bench::CallTimes;
using namespace kaldra;

// Fills both channels up to l's length, so r must be at least as long. The channels share one
// low-passed noise; the left adds a sine and the right its own white noise, which leaves them only
// partly correlated. A given seed repeats the same signal on every run.
void noise (std::vector<float>& l, std::vector<float>& r, int seed)
{
    juce::Random rng (seed);
    float lp = 0.0f;
    for (size_t i = 0; i < l.size(); ++i)
    {
        // One-pole low-pass: with input within ±0.05 and a decay of 0.98, lp stays within 0.05 /
        // 0.02 = 2.5.
        lp = 0.98f * lp + 0.05f * (rng.nextFloat() * 2.0f - 1.0f);
        l[i] = lp + 0.3f * (float) std::sin (0.0068 * (double) i);
        r[i] = lp + 0.2f * (rng.nextFloat() - 0.5f);
    }
}

// Analyses four different frames, with seeds seed to seed + 3. Each buffer holds exactly fftSize
// samples because analyse is given no length.
void feed (SpectrumAnalyser& analyser, int seed)
{
    std::vector<float> l ((size_t) SpectrumAnalyser::fftSize), r (l.size());
    for (int i = 0; i < 4; ++i)
    {
        noise (l, r, seed + i);
        analyser.analyse (l.data(), r.data());
    }
}

// Times whole paints into one reused image. The image is cleared only when created, so each paint
// draws over the last, and the cost of building the Graphics context counts in every call.
void paintTimes (benchmark::State& state, juce::Component& display, int w, int h)
{
    display.setSize (w, h);
    juce::Image image (juce::Image::ARGB, w, h, true);
    const auto paint = [&] {
        juce::Graphics g (image);
        display.paintEntireComponent (g, false);
    };
    // One untimed paint first, so work a display does only on its first paint stays out of the
    // percentiles.
    paint();
    CallTimes timings;
    for (auto _ : state)
    {
        timings.time (paint);
        benchmark::DoNotOptimize (image.getPixelAt (w / 2, h / 2));
    }
    // No samples per call are passed, so the report leaves out the per-sample and share-of-block
    // counters.
    timings.report (state);
}

void BM_EqDisplayPaint (benchmark::State& state)
{
    KaldraMasterProcessor processor;
    // setPlain skips an ID it can't find without an error, so a renamed parameter would quietly
    // make this paint cheaper.
    for (int b = 0; b < 8; ++b)
        bench::setPlain (processor, eqBandParamID (b, "on"), 1.0f); // all eight bands in the sum
    bench::setPlain (processor, "eq_on", 1.0f);
    EqDisplay display (processor);
    // The seeds differ so the two analysers end on different frames, 4 and 5.
    feed (display.inputAnalyser, 1);
    feed (display.outputAnalyser, 2);
    paintTimes (state, display, 860, 448);
}

void crossoverPaint (benchmark::State& state, int width)
{
    KaldraMasterProcessor processor;
    CrossoverDisplay display (processor, ParamID::dynXover1, ParamID::dynXover2, theme::moduleColours[ModuleType::dyn]);
    display.bandOverlay = [] (juce::Graphics& g, juce::Rectangle<float> r, int band) {
        g.setColour (juce::Colours::orange.withAlpha ((juce::uint8) 40));
        // Each band's fill starts lower: band 0 loses the top 20% of its height, band 1 40% and
        // band 2 60%.
        g.fillRect (r.withTrimmedTop (r.getHeight() * 0.2f * (float) (band + 1)));
    };
    feed (display.analyser, 3);
    paintTimes (state, display, width, 448);
}

void BM_CrossoverDisplayPaint (benchmark::State& state) { crossoverPaint (state, (int) state.range (0)); }

void BM_LevelMeterPaint (benchmark::State& state)
{
    LevelMeter meter ("OUT");
    meter.setLevels (0.98f, 0.9f);
    meter.setLevels (0.3f, 0.25f);
    paintTimes (state, meter, 75, 322);
}

void BM_LoudnessPanelPaint (benchmark::State& state)
{
    LoudnessPanel panel;
    panel.integratedLufs = -8.4f;
    panel.shortTermLufs = -7.9f;
    panel.momentaryLufs = -7.2f;
    panel.truePeak = 0.95f;
    paintTimes (state, panel, 174, 192);
}

void BM_VectorscopePaint (benchmark::State& state)
{
    KaldraMasterProcessor processor;
    Vectorscope scope (processor);
    // Sized to numFrames because the copies below write l.size() values into the scope's own
    // storage.
    std::vector<float> l (Vectorscope::numFrames), r (l.size());
    noise (l, r, 4);
    std::copy (l.begin(), l.end(), scope.left.begin());
    std::copy (r.begin(), r.end(), scope.right.begin());
    scope.correlation = 0.6f;
    paintTimes (state, scope, 426, 448);
}

void BM_LowEndDisplayPaint (benchmark::State& state)
{
    KaldraMasterProcessor processor;
    LowEndDisplay display (processor);
    display.binHz = 48000.0f / (float) LowEndDisplay::fftSize;
    // A falling curve: bin 0 sits at -40 dB, bin 9 at -50 dB and bin 99 at -60 dB.
    for (int i = 0; i < LowEndDisplay::numBins; ++i)
        display.spectrumDb[(size_t) i] = -40.0f - 10.0f * std::log10 (1.0f + (float) i);
    display.kickHz = 52.3f;
    display.subDb = -17.5f;
    display.bassDb = -15.4f;
    display.lowCorrelation = 0.8f;
    display.punchDb = 2.4f;
    display.hasAnalysis = true;
    paintTimes (state, display, 860, 448);
}

void BM_SpectrumAnalyserUpdate (benchmark::State& state)
{
    auto ring = std::make_unique<AnalysisRing>();
    std::vector<float> l (4096), r (l.size());
    noise (l, r, 5);
    ring->push (l.data(), r.data(), (int) l.size());
    SpectrumAnalyser analyser;
    // Runs once before timing, so the first update's cost isn't recorded. Nothing is pushed to the
    // ring afterwards, so every timed update finds the same 4096 samples in it.
    analyser.update (*ring, 48000.0);
    CallTimes timings;
    for (auto _ : state)
    {
        timings.time ([&] { analyser.update (*ring, 48000.0); });
        benchmark::DoNotOptimize (analyser.levels[100]);
    }
    timings.report (state);
}
} // namespace

BENCHMARK (BM_EqDisplayPaint)->Unit (benchmark::kMicrosecond);
// Each Arg is a display width that crossoverPaint receives through state.range (0), giving two
// separately reported runs.
BENCHMARK (BM_CrossoverDisplayPaint)->Arg (860)->Arg (426)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_LevelMeterPaint)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_LoudnessPanelPaint)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_VectorscopePaint)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_LowEndDisplayPaint)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_SpectrumAnalyserUpdate)->Unit (benchmark::kMicrosecond);
