// One editor timer tick, per visible page, with the processor publishing live-looking values.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "editor/KaldraMasterEditor.h"
#include "engine/KaldraMasterProcessor.h"
#include "BenchSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
using kaldra::KaldraMasterEditor;
using kaldra::KaldraMasterProcessor;

// Page 12 stands for the tonal-balance page.
void editorTick (benchmark::State& state)
{
    const int page = (int) state.range (0);

    KaldraMasterProcessor processor;
    processor.prepareToPlay (48000.0, 512);

    // Fill the output ring and the meters with loud noise, so analysing pages have real work.
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        juce::Random rng (7);
        for (int b = 0; b < 200; ++b)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int s = 0; s < 512; ++s)
                    buffer.setSample (ch, s, 0.5f * (rng.nextFloat() * 2.0f - 1.0f));
            processor.processBlock (buffer, midi);
        }
    }

    auto editor = std::make_unique<KaldraMasterEditor> (processor);
    editor->stopTimer();
    if (page < kaldra::numModuleTypes)
        editor->selectModule (page);
    else
        editor->balanceButton.onClick();

    kaldra::bench::CallTimes times;
    juce::Random rng (3);
    for (auto _ : state)
    {
        // What the audio thread would have published since the last tick.
        processor.inputPeak[0].store (0.5f * rng.nextFloat());
        processor.inputPeak[1].store (0.5f * rng.nextFloat());
        processor.outputPeak[0].store (0.9f * rng.nextFloat());
        processor.outputPeak[1].store (0.9f * rng.nextFloat());
        processor.chain.maximizer.gainReductionDb.store (3.0f * rng.nextFloat());

        times.time ([&] { editor->timerCallback(); });
    }
    times.report (state);

    editor.reset();
}
} // namespace

BENCHMARK (editorTick)->DenseRange (0, 12)->ArgName ("page")->Unit (benchmark::kMicrosecond);
