// Editor painting costs: one full paint of the window (with the cached background warm, and with
// it rebuilt after a resize) at the default and the largest size, and one 33 ms timer tick with the
// repaints it causes.
#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "editor/KaldraMasterEditor.h"
#include "engine/KaldraMasterProcessor.h"
#include "BenchSupport.h"

namespace
{
using kaldra::bench::CallTimes;

void paintAll (juce::Component& c, juce::Image& image)
{
    juce::Graphics g (image);
    c.paintEntireComponent (g, false);
}

void fullPaint (benchmark::State& state, bool rebuildBackground)
{
    const int w = (int) state.range (0), h = (int) state.range (1);
    kaldra::KaldraMasterProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    editor->setSize (w, h);
    juce::Image image (juce::Image::RGB, w, h, false);
    paintAll (*editor, image);

    CallTimes timings;
    for (auto _ : state)
    {
        timings.time ([&] {
            if (rebuildBackground)
                editor->resized(); // drops the cached background, as a resize does
            paintAll (*editor, image);
        });
        benchmark::DoNotOptimize (image.getPixelAt (w / 2, h / 2));
    }
    timings.report (state);
}

void BM_EditorFullPaint (benchmark::State& state) { fullPaint (state, false); }
void BM_EditorFullPaintAfterResize (benchmark::State& state) { fullPaint (state, true); }

// One tick: the timer reads the processor, then the parts it marked dirty are painted, clipped
// to their bounds as the window system would.
void BM_EditorTick (benchmark::State& state)
{
    kaldra::KaldraMasterProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> base (processor.createEditor());
    auto& editor = dynamic_cast<kaldra::KaldraMasterEditor&> (*base);
    juce::Image image (juce::Image::RGB, editor.getWidth(), editor.getHeight(), false);
    paintAll (editor, image);

    // What this tick repaints; the visible page repaints only what its refresh changed.
    const juce::Component* dirty[] = { &editor.inLevelMeter, &editor.outLevelMeter, &editor.loudnessPanel,
                                       &editor.referenceStrip };
    juce::Random random (7);
    CallTimes timings;
    for (auto _ : state)
    {
        for (auto& peak : processor.inputPeak)
            peak = random.nextFloat();
        for (auto& peak : processor.outputPeak)
            peak = random.nextFloat();

        timings.time ([&] {
            editor.timerCallback();
            for (auto* c : dirty)
            {
                juce::Graphics g (image);
                g.reduceClipRegion (c->getBounds());
                editor.paintEntireComponent (g, false);
            }
        });
    }
    timings.report (state);
}
// Break-down of a full paint: the window's own layer (cached background plus flow line and
// marker) and the visible module page with its children.
void BM_EditorWindowLayer (benchmark::State& state)
{
    kaldra::KaldraMasterProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    juce::Image image (juce::Image::RGB, editor->getWidth(), editor->getHeight(), false);
    CallTimes timings;
    for (auto _ : state)
        timings.time ([&] {
            juce::Graphics g (image);
            editor->paint (g);
        });
    timings.report (state);
}

void BM_EditorPagePaint (benchmark::State& state)
{
    kaldra::KaldraMasterProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> base (processor.createEditor());
    auto& editor = dynamic_cast<kaldra::KaldraMasterEditor&> (*base);
    auto& page = *editor.pages[(size_t) editor.selectedModule];
    juce::Image image (juce::Image::RGB, page.getWidth(), page.getHeight(), false);
    CallTimes timings;
    for (auto _ : state)
        timings.time ([&] { paintAll (page, image); });
    timings.report (state);
}
} // namespace

BENCHMARK (BM_EditorWindowLayer)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_EditorPagePaint)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_EditorFullPaint)->Args ({ 1300, 800 })->Args ({ 1900, 1200 })->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_EditorFullPaintAfterResize)->Args ({ 1300, 800 })->Args ({ 1900, 1200 })->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_EditorTick)->Unit (benchmark::kMicrosecond);

int main (int argc, char** argv)
{
    return kaldra::bench::runBenchmarksInTemporaryHome (argc, argv);
}
