// Paints of the module-page displays at their default sizes, on fixture data like a busy master.
#include "BenchSupport.h"

#include "editor/displays/ClipDisplay.h"
#include "editor/displays/CompDisplay.h"
#include "editor/displays/GainReductionHistory.h"
#include "editor/displays/MatchDisplay.h"
#include "editor/displays/ReferenceStrip.h"
#include "editor/displays/ResonanceDisplay.h"
#include "editor/displays/TapeDisplay.h"
#include "editor/displays/TonalBalanceDisplay.h"
#include "engine/Parameters.h"

#include <cmath>

namespace
{
using namespace kaldra;

/** One processor with everything the displays read filled in. */
struct DisplayData
{
    // A display keeps a pointer to this processor, so it has to outlive each display that is
    // painted from it.
    KaldraMasterProcessor processor;

    DisplayData()
    {
        // Preparing comes first, so nothing it sets up can overwrite the fixture values written
        // below.
        processor.prepareToPlay (48000.0, 512);
        // Held until the constructor returns, so the parameter changes below also run under it; a
        // juce::CriticalSection lets the same thread enter again.
        const juce::ScopedLock lock (processor.extraStateLock);
        for (int i = 0; i < 30; ++i)
        {
            // The reference swings between about -24 and -16 and the source between about -25 and
            // -19, at different rates, so the gap between the curves varies from point to point.
            processor.assistant.matchReference[i] = -20.0f + 4.0f * std::sin (0.4f * (float) i);
            processor.assistant.matchSource[i] = -22.0f + 3.0f * std::cos (0.3f * (float) i);
        }
        processor.assistant.hasMatchReference = processor.assistant.hasMatchSource = true;
        float gains[15];
        for (int k = 0; k < 15; ++k)
            gains[k] = 5.0f * std::sin (0.9f * (float) k);
        // Gains of both signs within 5 of zero, such as 4.87 at k = 2 and -4.89 at k = 5;
        // matchCorrection reads them back through copyPublishedGains.
        processor.chain.matchEq.publishGains (gains);
        bench::setPlain (processor, ParamID::matchOn, 1.0f);
        bench::setPlain (processor, ParamID::clipSoft, 40.0f);
        bench::setPlain (processor, ParamID::clipDrive, 4.0f);
        bench::setPlain (processor, ParamID::vcMode, 2.0f);
        processor.referenceTrack.hasReferenceTrack.store (true);
        processor.referenceTrack.referenceName = "Reference track.wav";
        // The overview must have its size before the loop writes by index; the values stay between
        // 0.1 and 0.9.
        processor.referenceTrack.referenceOverview.resize (400);
        for (int i = 0; i < 400; ++i)
            processor.referenceTrack.referenceOverview[(size_t) i] = 0.5f + 0.4f * std::sin (0.05f * (float) i);
        processor.referenceTrack.referencePlayPosition.store (0.4f);
    }
};

DisplayData& data()
{
    // Built on the first call and kept until the program exits, so repeated runs of a benchmark
    // skip this setup. Whatever one display changes in the processor is seen by those painted
    // later.
    static DisplayData d;
    return d;
}

void timePaints (benchmark::State& state, juce::Component& display, int w, int h)
{
    // The size has to be set before painting, since a component with empty bounds draws nothing.
    display.setSize (w, h);
    juce::Image image (juce::Image::ARGB, w, h, true);
    bench::CallTimes times;
    // Five untimed paints let first-use work, such as filling caches, happen before the
    // measurement.
    for (int i = 0; i < 5; ++i)
    {
        juce::Graphics g (image);
        display.paintEntireComponent (g, false);
    }
    for (auto _ : state)
    {
        // The graphics context is made outside the timed call, so its construction is not counted.
        // The image is not cleared between paints.
        juce::Graphics g (image);
        times.time ([&] { display.paintEntireComponent (g, false); });
    }
    times.report (state);
}

void historyPaint (benchmark::State& state)
{
    GainReductionHistory display;
    display.ceilingDb = -0.3f;
    for (int i = 0; i < 300; ++i)
    {
        // The level runs from -11 to -1 dB, below the -0.3 ceiling throughout, while the reduction
        // runs from 1 to 7 dB.
        display.outputDb[(size_t) i] = -6.0f + 5.0f * std::sin (0.1f * (float) i);
        display.gainReductionDb[(size_t) i] = 4.0f + 3.0f * std::sin (0.23f * (float) i);
    }
    timePaints (state, display, 860, 448);
}

void clipPaint (benchmark::State& state)
{
    ClipDisplay display;
    display.processor = &data().processor;
    for (int i = 0; i < 240; ++i)
        display.history[(size_t) i] = 2.5f + 2.5f * std::sin (0.17f * (float) i);
    timePaints (state, display, 860, 448);
}

void matchPaint (benchmark::State& state)
{
    MatchDisplay display { &data().processor };
    timePaints (state, display, 860, 448);
}

// Times the building of the curve's path alone, with no component or image involved.
void matchCorrection (benchmark::State& state)
{
    float gains[15];
    data().processor.chain.matchEq.copyPublishedGains (gains);
    juce::Path path;
    // A line point takes three floats in a juce::Path (marker, x, y), so this reserves room for
    // 1100 points and keeps reallocation up to that length out of the timing.
    path.preallocateSpace (3 * 1100);
    // The 860 by 448 display less 8 at each side and 6 at top and bottom, which gives 844 by 436.
    const juce::Rectangle<float> plot (8.0f, 6.0f, 844.0f, 436.0f);
    bench::CallTimes times;
    for (auto _ : state)
        times.time ([&] { MatchDisplay::traceCorrection (path, gains, 0.7f, 48000.0, plot); });
    times.report (state);
}

void resonancePaint (benchmark::State& state)
{
    ResonanceDisplay display { &data().processor };
    std::vector<float> left ((size_t) SpectrumAnalyser::fftSize), right ((size_t) SpectrumAnalyser::fftSize);
    // The fixed seed gives the same noise, within 0.3 of zero, on each run, so timings stay
    // comparable.
    juce::Random rng (5);
    for (size_t i = 0; i < left.size(); ++i)
    {
        left[i] = 0.3f * (rng.nextFloat() * 2.0f - 1.0f);
        right[i] = 0.3f * (rng.nextFloat() * 2.0f - 1.0f);
    }
    // Analysed once here, outside the timed paints.
    display.analyser.analyse (left.data(), right.data());
    for (int i = 0; i < 96; ++i)
        display.cuts[(size_t) i] = juce::jmax (0.0f, 8.0f * std::sin (0.2f * (float) i));
    timePaints (state, display, 860, 448);
}

void tapePaint (benchmark::State& state)
{
    TapeDisplay display { &data().processor };
    display.heldLevel = 0.4f;
    timePaints (state, display, 860, 448);
}

void compPaint (benchmark::State& state)
{
    CompDisplay display;
    display.processor = &data().processor;
    for (int i = 0; i < 300; ++i)
        display.history[(size_t) i] = 5.0f + 4.0f * std::sin (0.13f * (float) i);
    timePaints (state, display, 860, 448);
}

void balancePaint (benchmark::State& state)
{
    TonalBalanceDisplay display { &data().processor };
    display.targetName = "Techno";
    display.hasData = true;
    for (int k = 0; k < 10; ++k)
        display.octavePower[k] = 1.0e-3 * (1.0 + 0.8 * std::sin (k));
    timePaints (state, display, 860, 656);
}

void stripPaint (benchmark::State& state)
{
    ReferenceStrip display { &data().processor };
    timePaints (state, display, 162, 28);
}
} // namespace

BENCHMARK (historyPaint)->Unit (benchmark::kMicrosecond);
BENCHMARK (clipPaint)->Unit (benchmark::kMicrosecond);
BENCHMARK (matchPaint)->Unit (benchmark::kMicrosecond);
BENCHMARK (matchCorrection)->Unit (benchmark::kMicrosecond);
BENCHMARK (resonancePaint)->Unit (benchmark::kMicrosecond);
BENCHMARK (tapePaint)->Unit (benchmark::kMicrosecond);
BENCHMARK (compPaint)->Unit (benchmark::kMicrosecond);
BENCHMARK (balancePaint)->Unit (benchmark::kMicrosecond);
BENCHMARK (stripPaint)->Unit (benchmark::kMicrosecond);
